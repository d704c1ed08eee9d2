/*
 * Turns requests about returns into runs of the bridge script and works on what it answers. The
 * caller passes the list from parse_backend_args() to parse_workbook(), which opens a run folder,
 * runs the script, has the stores finished, corrects their counts in the result, closes the run
 * and keeps the checkpoint. That order matters: a cancel during the finishing must still be
 * recorded in the run, and the checkpoint must hold the corrected counts. The other jobs are
 * single script runs, or, for parse_space(), a look at file sizes.
 */
#include "backend_runner/parse_jobs.hpp"

#include <sys/stat.h>

#include <chrono>
#include <set>

#include <fmt/format.h>

#include "backend_runner/parse_checkpoint.hpp"
#include "backend_runner/parse_runs.hpp"
#include "backend_runner/runner.hpp"
#include "backend_runner/tasks.hpp"
#include "platform/desktop/disk_space.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "shell/folders/app_dirs.hpp"

namespace zarvo::backend_runner {

namespace {
// Compares bytes with ASCII ranges, so the locale has no say and a UTF-8 é fails at its first
// byte. An empty text passes.
bool provider_is_plain(const std::string& provider) {
  for (char c : provider) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}
}  // namespace

std::expected<std::vector<std::string>, std::string> parse_backend_args(const ParseOptions& options) {
  // Path and provider go by position, ahead of the flags. A provider that is not plain is dropped
  // silently, whereas an unknown media scope fails the call.
  std::vector<std::string> args{options.path};
  // Anything but letters, digits and "_" could be taken for an option.
  if (options.provider && provider_is_plain(*options.provider)) args.push_back(*options.provider);
  args.emplace_back("--prompt-mobile-categories");
  args.emplace_back("--prompt-meta-media");
  if (options.meta_media_scope) {
    if (*options.meta_media_scope != "all" && *options.meta_media_scope != "messages")
      return std::unexpected(std::string("Invalid Meta media selection"));
    args.push_back("--media-scope=" + *options.meta_media_scope);
  }
  if (options.mobile_parse_categories) {
    std::string arg = "--mobile-categories=";
    const auto& categories = *options.mobile_parse_categories;
    // An empty list still gives "--mobile-categories=", which is not the same as leaving the
    // option out when no list was given.
    for (std::size_t i = 0; i < categories.size(); ++i) arg += (i ? "," : "") + categories[i];
    args.push_back(std::move(arg));
  }
  if (options.force_reparse) args.emplace_back("--force-reparse");
  if (options.skip_encrypted) args.emplace_back("--skip-encrypted");
  // Trimming only decides whether there is a password; " pw " is passed on with its blanks.
  if (options.zip_password && !text::trim_unicode_whitespace(*options.zip_password).empty())
    args.push_back("--zip-password=" + *options.zip_password);
  return args;
}

namespace {

// Walks the value depth first and tells whether anything changed. With 12 known for a path, a
// count of 13 becomes 12, while 12 and the text "13" are left alone.
bool set_store_counts(json& value, const StoreCounts& counts) {
  bool changed = false;
  if (value.is_object()) {
    const auto path = value.find("path");
    const auto count = value.find("count");
    if (path != value.end() && path->is_string() && count != value.end() && count->is_number()) {
      if (const auto known = counts.find(path->get<std::string>()); known != counts.end() && *count != known->second) {
        *count = known->second;
        changed = true;
      }
    }
    // The call stands left of the ||, so it also runs once `changed` is true. The other way round,
    // stores after the first changed one would be skipped.
    for (auto& [key, member] : value.items()) changed = set_store_counts(member, counts) || changed;
  } else if (value.is_array()) {
    for (auto& member : value) changed = set_store_counts(member, counts) || changed;
  }
  return changed;
}

}  // namespace

std::string with_store_counts(const std::string& result, const StoreCounts& counts) {
  json value = json::parse(result, nullptr, false);
  // Without a change the original text goes back, as writing it anew could alter its spacing and
  // member order.
  if (value.is_discarded() || !set_store_counts(value, counts)) return result;
  // With the default handler, dump() would throw on invalid UTF-8; this one puts a replacement
  // character there.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<std::string, std::string> parse_workbook(shell::EventSink& events, const LaunchSearch& search,
                                                       const ParseOptions& options,
                                                       const std::vector<std::string>& backend_args,
                                                       const ParseStoreFinisher& finish_stores) {
  const auto started = std::chrono::system_clock::now();
  std::optional<fs::path> run_dir;
  if (const fs::path& data = shell::data_dir(); !data.empty()) {
    // A run folder that cannot be made does not stop the parse: the script gets no ZARVO_STORE_DIR
    // and the finisher is not called. The inner `started` is the folder, not the time above.
    if (auto started = start_parse_run(data, options.path, options.force_reparse)) run_dir = std::move(*started);
  }
  EnvChanges extra;
  if (run_dir) extra.emplace_back("ZARVO_STORE_DIR", run_dir->string());
  auto result = run_backend_script(events, search, "parse", kParseScript, backend_args, extra);
  if (result && run_dir && finish_stores) {
    // The child has ended: the parse's Cancel now reaches this step.
    const OwnTaskStep step("parse");
    const StoreCounts changed = finish_stores(*run_dir, events, [&step] { return step.cancelled(); });
    // Asked once more, since the finisher's counts do not tell whether it stopped early. A cancel
    // outweighs changed counts.
    if (step.cancelled()) {
      result = std::unexpected(std::string(kOperationCanceled));
    } else if (!changed.empty()) {
      *result = with_store_counts(*result, changed);
    }
  }
  if (run_dir) finish_parse_run(*run_dir, result.has_value());
  // A failed or cancelled parse leaves here, so the earlier checkpoint stays.
  if (!result) return result;
  // A clock that went back counts as no time taken.
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - started);
  const std::uint64_t seconds = took.count() > 0 ? static_cast<std::uint64_t>(took.count()) : 0;
  // The parse itself succeeded: a checkpoint that cannot be kept is only
  // worth a warning.
  if (auto kept = write_parse_checkpoint(options.path, *result, seconds); !kept)
    write_diagnostic_line("Warning: failed to write parse checkpoint: " + kept.error());
  return result;
}

std::expected<std::string, std::string> batch_search_columns(shell::EventSink& events, const LaunchSearch& search,
                                                             const std::vector<std::string>& paths) {
  std::vector<std::string> args{"--batch-columns"};
  args.insert(args.end(), paths.begin(), paths.end());
  return run_backend_script(events, search, "parse", kParseScript, args, {});
}

std::expected<std::string, std::string> save_batch_search_layout(shell::EventSink& events, const LaunchSearch& search,
                                                                 const std::string& layout) {
  // In the environment rather than on the command line, where every local
  // user could read it.
  return run_backend_script(events, search, "parse", kParseScript, {"--batch-save-layout"},
                            {{"ZARVO_BATCH_LAYOUT", layout}});
}

std::expected<bool, std::string> parse_job_requires_media_choice(shell::EventSink& events, const LaunchSearch& search,
                                                                 const std::vector<std::string>& paths) {
  if (paths.empty()) return true;
  for (const auto& path : paths) {
    auto answer = run_backend_script(events, search, "parse", kParseScript, {path, "--inspect-media-policy"}, {});
    if (!answer) return std::unexpected(std::move(answer.error()));
    json value;
    try {
      value = json::parse(*answer);
    } catch (const json::exception& e) {
      return std::unexpected(report_failed_run("parse", kParseScript, fmt::format("Not JSON: {}", e.what())));
    }
    const auto needs = value.is_object() ? value.find("requires_media_choice") : value.end();
    // Only a plain false moves on to the next path. A missing field, the number 1 or an array such
    // as [false] counts as a need, so doubt leads to asking the user.
    if (needs == value.end() || !needs->is_boolean() || needs->get<bool>()) return true;
  }
  return false;
}

std::string parse_space(const std::vector<std::string>& stores) {
  std::uint64_t needed = 0;
  std::set<std::string_view> seen;
  for (const auto& store : stores) {
    // The views point into `stores`, which outlives the set. Repeats are found by text, so "/d/a"
    // and "/d/./a" both count.
    if (!seen.insert(store).second) continue;
    struct stat st{};
    // A store that cannot be looked up adds nothing and does not fail the answer.
    if (::stat(store.c_str(), &st) == 0) needed += static_cast<std::uint64_t>(st.st_size);
  }
  json reply = {{"needed", needed}, {"free", nullptr}};
  if (const fs::path& data = shell::data_dir(); !data.empty()) {
    if (auto free = desktop::free_disk_bytes(data)) reply["free"] = *free;
  }
  return json_text(reply);
}

}  // namespace zarvo::backend_runner
