#include "backend_runner/parse_runs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "shell/folders/app_dirs.hpp"

namespace zarvo::backend_runner {

namespace {
constexpr const char* kRunsFolder = "parse-runs";
constexpr const char* kRecordFile = "run.json";
constexpr const char* kStoreFolders[] = {"message-stores", "ip-log-stores", "record-stores", "media-stores"};

std::mutex active_mutex;
std::set<fs::path> active_parse_runs;

// 12 lower-case hex digits: 48 random bits.
std::string random_suffix() {
  static std::mutex mutex;
  static std::random_device device;
  std::lock_guard lock(mutex);
  const std::uint64_t high = device() & 0xFFFF, low = device();
  return fmt::format("{:04x}{:08x}", high, low);
}

std::optional<std::int64_t> modified_secs(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// The JSON reader keeps the last of two equal keys; a record must not have
// them at all, so the top-level keys are watched while parsing.
std::optional<json> parse_without_duplicate_keys(const std::string& text) {
  std::set<std::string> keys;
  bool duplicate = false;
  json value = json::parse(
      text,
      [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
          duplicate = true;
        return true;
      },
      /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

bool remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}
}  // namespace

std::optional<RunRecord> read_run_record(const fs::path& run_dir) {
  std::ifstream in(run_dir / kRecordFile, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = parse_without_duplicate_keys(text);
  if (!value || !value->is_object()) return std::nullopt;
  const json& v = *value;
  auto source = v.find("source"), forced = v.find("forced"), state = v.find("state"), started = v.find("started"),
       ended = v.find("ended");
  if (source == v.end() || !source->is_string() || forced == v.end() || !forced->is_boolean() || state == v.end() ||
      !state->is_string() || started == v.end() || !started->is_number_unsigned())
    return std::nullopt;
  if (ended != v.end() && !ended->is_number_unsigned()) return std::nullopt;
  return RunRecord{source->get<std::string>(), forced->get<bool>(), state->get<std::string>(),
                   started->get<std::uint64_t>(), ended == v.end() ? 0 : ended->get<std::uint64_t>()};
}

void write_run_record(const fs::path& run_dir, const RunRecord& record) {
  ordered_json value;
  value["source"] = record.source;
  value["forced"] = record.forced;
  value["state"] = record.state;
  value["started"] = record.started;
  value["ended"] = record.ended;
  // A record that cannot be written leaves the previous one.
  (void)desktop::replace_file(run_dir / kRecordFile, json_text(value));
}

std::expected<fs::path, std::string> start_parse_run(const fs::path& data_dir, std::string_view source, bool forced) {
  const std::uint64_t started = shell::now_unix_secs();
  const fs::path runs = data_dir / kRunsFolder;
  std::error_code ec;
  fs::create_directories(runs, ec);
  if (ec) return std::unexpected(desktop::os_error_text(ec));
  fs::path run_dir;
  // A fresh folder, never one another parse of the same second already holds.
  do {
    run_dir = runs / fmt::format("{}-{}", started, random_suffix());
  } while (!fs::create_directory(run_dir, ec) && !ec);
  if (ec) return std::unexpected(desktop::os_error_text(ec));
  fs::create_directories(run_dir / "tmp", ec);
  if (ec) {
    remove_tree(run_dir);
    return std::unexpected(desktop::os_error_text(ec));
  }
  write_run_record(run_dir, RunRecord{std::string(source), forced, "running", started, 0});
  std::lock_guard lock(active_mutex);
  active_parse_runs.insert(run_dir);
  return run_dir;
}

void finish_parse_run(const fs::path& run_dir, bool success) {
  {
    std::lock_guard lock(active_mutex);
    active_parse_runs.erase(run_dir);
  }
  remove_tree(run_dir / "tmp");
  RunRecord record = read_run_record(run_dir).value_or(RunRecord{});
  if (success) {
    record.state = "finished";
  } else if (record.forced) {
    remove_tree(run_dir);
    return;
  } else {
    record.state = "unfinished";
  }
  record.ended = shell::now_unix_secs();
  write_run_record(run_dir, record);
}

std::vector<fs::path> parse_runs_dir(const fs::path& data_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(data_dir / kRunsFolder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::directory) out.push_back(it->path());
  }
  return out;
}

std::uint64_t dir_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      total += dir_size(it->path());
    else
      total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

PruneResult prune_parse_runs(const fs::path& data_dir, const std::set<std::string>& in_use_names,
                             std::chrono::seconds finished_keep, std::chrono::seconds unfinished_keep, bool dry_run) {
  std::set<fs::path> active;
  {
    std::lock_guard lock(active_mutex);
    active = active_parse_runs;
  }
  const std::uint64_t now = shell::now_unix_secs();
  const auto age_since = [now](std::uint64_t reference) -> std::uint64_t {
    return reference >= now ? 0 : now - reference;
  };

  PruneResult result;
  for (const fs::path& run_dir : parse_runs_dir(data_dir)) {
    if (active.contains(run_dir)) continue;
    std::string name = run_dir.filename().string();
    if (!text::is_valid_utf8(name)) name.clear();
    if (in_use_names.contains(name)) continue;

    const std::optional<RunRecord> record = read_run_record(run_dir);
    std::uint64_t age = 0;
    if (record && std::max(record->started, record->ended) != 0)
      age = age_since(std::max(record->started, record->ended));
    else if (auto modified = modified_secs(run_dir); modified && *modified >= 0)
      age = age_since(static_cast<std::uint64_t>(*modified));

    bool remove;
    if (record && record->state == "finished")
      remove = age >= static_cast<std::uint64_t>(finished_keep.count());
    else if (record && record->forced)
      remove = true;
    else
      remove = age >= static_cast<std::uint64_t>(unfinished_keep.count());
    if (!remove) continue;

    const std::uint64_t bytes = dir_size(run_dir);
    if (!dry_run && !remove_tree(run_dir)) continue;
    ++result.count;
    result.bytes += bytes;
    result.removed.push_back(run_dir);
  }
  return result;
}

std::vector<fs::path> unfinished_store_files(const fs::path& data_dir) {
  std::vector<fs::path> out;
  for (const fs::path& run_dir : parse_runs_dir(data_dir)) {
    for (const char* folder : kStoreFolders) {
      desktop::for_each_entry(run_dir / folder, [&](const fs::directory_entry& entry) {
        std::error_code ec;
        if (entry.path().extension() == ".partial" && entry.symlink_status(ec).type() == fs::file_type::regular)
          out.push_back(entry.path());
        return true;
      });
    }
  }
  return out;
}

std::optional<std::string> to_backslash_path(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  constexpr std::string_view marker = "\\parse-runs\\";
  const auto at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string_view after = std::string_view(text).substr(at + marker.size());
  after = after.substr(0, after.find(marker));
  after = after.substr(0, after.find('\\'));
  if (after.empty()) return std::nullopt;
  return std::string(after);
}

bool is_own_store_file(const fs::path& data_dir, const fs::path& path) {
  const std::string name = path.filename().string();
  if (!text::is_valid_utf8(name) || !(name.ends_with(".sqlite") || name.ends_with(".jsonl"))) return false;
  const fs::path store_folder = path.parent_path();
  if (store_folder.empty() || store_folder == path) return false;
  const std::string folder_name = store_folder.filename().string();
  if (std::find(std::begin(kStoreFolders), std::end(kStoreFolders), folder_name) == std::end(kStoreFolders))
    return false;
  const fs::path owner = store_folder.parent_path();
  if (owner.empty() || owner == store_folder) return false;
  if (owner == data_dir) return true;
  const fs::path runs = owner.parent_path();
  return !runs.empty() && runs != owner && runs == data_dir / kRunsFolder;
}

}  // namespace zarvo::backend_runner
