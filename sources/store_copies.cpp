/*
 * Deletes copied store files that nothing refers to any more, then has old parse runs pruned. The
 * names still in use are gathered first, from the request and from the text of saved projects, the
 * session snapshot and the recovery folders; a JSON file that cannot be read ends the work with an
 * error before anything is deleted. Only then are candidates collected from the store folders, the
 * parse runs, the saved projects' data folders and the released paths, and each is kept or removed
 * by name and age. A name in use protects every candidate of that name, whatever folder it lies
 * in.
 */
#include "sources/store_copies.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "backend_runner/parse_runs.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::sources {

namespace {

// Looked for both directly below the data folder and inside each parse run.
constexpr const char* kStoreFolders[] = {"message-stores", "ip-log-stores", "record-stores", "media-stores"};

bool ends_with_store_extension(std::string_view lower) {
  return lower.ends_with(".sqlite") || lower.ends_with(".jsonl");
}

// Text from which to_backslash_path yields nothing adds no run. The set is passed on to
// prune_parse_runs, so what is gathered here decides which runs count as in use.
void add_run_of(std::string_view path, std::set<std::string>& runs) {
  if (auto run = backend_runner::to_backslash_path(text::ascii_lower(path))) runs.insert(std::move(*run));
}

// Failure is reported and not skipped over, because an unread file might name a store that would
// then be deleted as unused.
std::expected<std::string, std::string> read_utf8(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("Could not read {}: {}", file.string(), desktop::os_error_text(errno)));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return std::unexpected(fmt::format("Could not read {}: {}", file.string(), desktop::os_error_text(errno)));
  if (!text::is_valid_utf8(content))
    return std::unexpected(fmt::format("Could not read {}: stream did not contain valid UTF-8", file.string()));
  return content;
}

// Quoted values ending in a store extension, wherever they stand in the text;
// a quoted member name protects nothing.
void scan_for_store_names(std::string_view text, std::set<std::string>& names, std::set<std::string>& runs) {
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    // Seven bytes are enough for the longer extension, .sqlite. A quote nearer the start of the
    // text gets what there is: at position 3 the slice is the first three bytes.
    const std::string before =
        text::ascii_lower(text.substr(quote >= 7 ? quote - 7 : 0, std::min<std::size_t>(quote, 7)));
    if (!ends_with_store_extension(before)) continue;
    std::size_t after = quote + 1;
    while (after < text.size() &&
           (text[after] == ' ' || text[after] == '\t' || text[after] == '\r' || text[after] == '\n'))
      ++after;
    if (after < text.size() && text[after] == ':') continue;
    const std::string_view head = text.substr(0, quote);
    // Stops at the opening quote or at the last separator. For "D:\\s\\A.sqlite" in the JSON text
    // this gives a.sqlite, as the last of the doubled backslashes stands right before the name.
    const auto name_start = head.find_last_of("\"/\\");
    names.insert(text::ascii_lower(head.substr(name_start == std::string_view::npos ? 0 : name_start + 1)));
    const auto value_start = head.rfind('"');
    std::string value(head.substr(value_start == std::string_view::npos ? 0 : value_start + 1));
    std::string unescaped;
    // Undoes only the doubled backslash of JSON, so D:\\s becomes D:\s; other escapes stay as
    // written. Skipping the second one of a pair keeps four backslashes from collapsing into one.
    for (std::size_t i = 0; i < value.size(); ++i) {
      unescaped += value[i];
      if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    }
    add_run_of(unescaped, runs);
  }
}

// The files of a folder in listing order that are files themselves, not links.
std::vector<fs::path> plain_files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A linked folder yields nothing, so pruning does not reach through it into files that lie
  // elsewhere. A folder that is missing or cannot be opened also gives an empty list, not an
  // error.
  if (fs::is_symlink(folder, ec)) return out;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::regular) out.push_back(it->path());
  }
  return out;
}

std::string lower_name(const fs::path& path) { return text::ascii_lower(path.filename().string()); }

// Accepts lower-case digits only, so the caller must pass a lower-cased name. The length test
// comes first because the range below would otherwise run past the end.
bool is_hex64_at(std::string_view text, std::size_t at) {
  if (text.size() < at + 64) return false;
  return std::all_of(text.begin() + at, text.begin() + at + 64,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "index-" + 64 hex digits + ".jsonl", ".index.jsonl", ".sqlite" or "-merged-…sqlite".
bool is_project_store_copy(std::string_view lower) {
  constexpr std::string_view prefix = "index-";
  if (!lower.starts_with(prefix) || !is_hex64_at(lower, prefix.size())) return false;
  // The prefix and the digits take 70 characters, and what follows must match in full. A name
  // ending in .sqlite-wal is therefore no store copy; such side files go along with their store.
  const std::string_view rest = lower.substr(prefix.size() + 64);
  return rest == ".jsonl" || rest == ".index.jsonl" || rest == ".sqlite" ||
         (rest.starts_with("-merged-") && rest.ends_with(".sqlite"));
}

// A released path made lexical and refused when it climbs with "..", leaves
// `base`, or passes through a link on its way to a regular file.
std::optional<fs::path> plain_file_below(const fs::path& base, std::string_view text) {
  const fs::path raw{std::string(text::trim_unicode_whitespace(text))};
  if (raw.empty() || !raw.is_absolute()) return std::nullopt;
  // Has to come before lexically_normal, which would turn a/../b into b and hide the climb. If a
  // were a link, the two could name different files.
  for (const fs::path& part : raw)
    if (part == "..") return std::nullopt;
  const fs::path path = raw.lexically_normal();
  // With base /d, the text /d/x/y gives x/y, while /e/x gives ../e/x and is refused. The base
  // itself gives ".", which the walk refuses because it is not a regular file.
  const fs::path rel = path.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  fs::path walk = base;
  std::error_code ec;
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    // Tests each part below the base without following links: every part but the last must be a
    // real folder, and the last a real file. The base itself is not tested.
    walk /= *it;
    const fs::file_type type = fs::symlink_status(walk, ec).type();
    if (ec) return std::nullopt;
    const bool last = std::next(it) == rel.end();
    if (last ? type != fs::file_type::regular : type != fs::file_type::directory) return std::nullopt;
  }
  return path;
}

// Now minus the later of creation and last change; 0 when unknown or ahead.
std::chrono::seconds age_of(const fs::path& path, std::chrono::system_clock::time_point now) {
  struct statx stx{};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &stx) != 0)
    return std::chrono::seconds(0);
  // The mask tells which times the file system supplied, and creation time is often missing. The
  // later one counts because a copy can keep its source's old change time although it was made
  // just now.
  std::int64_t latest = (stx.stx_mask & STATX_MTIME) ? stx.stx_mtime.tv_sec : 0;
  if (stx.stx_mask & STATX_BTIME) latest = std::max<std::int64_t>(latest, stx.stx_btime.tv_sec);
  if (latest == 0) return std::chrono::seconds(0);
  const auto now_secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // At 1000 a latest time of 940 gives 60, and 1030 gives 0. Zero reads as brand new to the
  // caller, so a file of unknown age is kept as recent unless it was released or recent_age is
  // zero.
  return std::chrono::seconds(now_secs > latest ? now_secs - latest : 0);
}

}  // namespace

void to_json(json& out, const StoreCopySummary& s) {
  out = json{{"removed", s.removed},     {"bytes", s.bytes},    {"in_use", s.in_use},
             {"recent", s.recent},       {"locked", s.locked},  {"runs_removed", s.runs_removed},
             {"run_bytes", s.run_bytes}, {"dry_run", s.dry_run}};
}

// Depth counts the levels below the folder: 0 takes only its own files, 4 goes down four more. The
// limit also ends a walk through a folder link that leads back up, since is_directory follows
// links. A missing folder is success with nothing added.
std::expected<void, std::string> collect_json_files(const fs::path& folder, std::size_t depth,
                                                    std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return {};
  const auto fail = [&] {
    return std::unexpected(fmt::format("Could not look in {}: {}", folder.string(), desktop::os_error_text(ec)));
  };
  if (ec) return fail();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail();
    const bool folder_entry = it->is_directory(ec);
    if (ec) return fail();
    if (folder_entry) {
      if (depth > 0) {
        if (auto nested = collect_json_files(it->path(), depth - 1, out); !nested) return nested;
      }
    } else if (text::ascii_lower(it->path().extension().string()) == ".json") {
      out.push_back(it->path());
    }
  }
  return {};
}

std::expected<StoreCopySummary, std::string> prune_store_copies(const fs::path& data_dir_in, const fs::path& saved_dir,
                                                                const StoreCopyRequest& request,
                                                                std::chrono::seconds recent_age,
                                                                std::chrono::system_clock::time_point now) {
  const fs::path data_dir = data_dir_in.lexically_normal();
  std::set<std::string> names_in_use;
  std::set<std::string> runs_in_use;
  for (const std::string& text : request.in_use) {
    // Either separator may occur, so D:\s\A.sqlite and /s/A.sqlite both protect a.sqlite. A text
    // ending in a separator leaves no name, but its full text is still offered as a run.
    const auto at = text.find_last_of("/\\");
    const std::string_view name =
        text::trim_unicode_whitespace(std::string_view(text).substr(at == std::string::npos ? 0 : at + 1));
    if (!name.empty()) names_in_use.insert(text::ascii_lower(name));
    add_run_of(text, runs_in_use);
  }

  std::vector<fs::path> json_files;
  if (auto r = collect_json_files(saved_dir, 0, json_files); !r) return std::unexpected(r.error());
  std::error_code ec;
  if (fs::exists(data_dir / "session-snapshot.json", ec)) json_files.push_back(data_dir / "session-snapshot.json");
  for (const char* folder : {"parse-checkpoint", "recovered-workspaces", "recovery-backups"})
    if (auto r = collect_json_files(data_dir / folder, 4, json_files); !r) return std::unexpected(r.error());
  for (const fs::path& file : json_files) {
    auto content = read_utf8(file);
    if (!content) return std::unexpected(content.error());
    scan_for_store_names(*content, names_in_use, runs_in_use);
  }

  std::vector<fs::path> released;
  // A released path that fails either test is dropped without an error and without being counted.
  for (const std::string& text : request.released)
    if (auto path = plain_file_below(data_dir, text); path && backend_runner::is_own_store_file(data_dir, *path))
      released.push_back(*path);

  std::vector<fs::path> candidates;
  const std::vector<fs::path> runs = backend_runner::parse_runs_dir(data_dir);
  for (const char* store_folder : kStoreFolders) {
    for (const fs::path& file : plain_files_in(data_dir / store_folder))
      if (ends_with_store_extension(lower_name(file))) candidates.push_back(file);
    for (const fs::path& run : runs) {
      if (fs::is_symlink(run, ec) || fs::is_symlink(data_dir / "parse-runs", ec)) continue;
      for (const fs::path& file : plain_files_in(run / store_folder)) {
        // Within a run only merged databases are collected one by one; its other files are left to
        // the pruning of whole runs, unless released by path.
        const std::string lower = lower_name(file);
        if (lower.ends_with(".sqlite") && lower.find("-merged-") != std::string::npos) candidates.push_back(file);
      }
    }
  }
  std::set<std::string> project_files;
  for (const fs::path& file : plain_files_in(saved_dir)) project_files.insert(lower_name(file));
  fs::directory_iterator projects(saved_dir, ec);
  if (!ec) {
    for (; projects != fs::directory_iterator(); projects.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      if (projects->symlink_status(type_ec).type() != fs::file_type::directory) continue;
      const std::string lower = lower_name(projects->path());
      if (!lower.ends_with(".data")) continue;
      // The folder case1.data counts only when case1.json lies beside it; the 5 is the length of
      // ".data". A data folder without its project file is left alone.
      if (!project_files.contains(lower.substr(0, lower.size() - 5) + ".json")) continue;
      for (const fs::path& file : plain_files_in(projects->path()))
        if (is_project_store_copy(lower_name(file))) candidates.push_back(file);
    }
  }
  std::set<fs::path> released_set(released.begin(), released.end());
  {
    // A released file may already be among the candidates. Listed twice, its second removal would
    // find nothing to delete and be counted as locked.
    std::set<fs::path> seen(candidates.begin(), candidates.end());
    for (const fs::path& path : released)
      if (seen.insert(path).second) candidates.push_back(path);
  }

  StoreCopySummary summary;
  summary.dry_run = request.dry_run;
  for (const fs::path& candidate : candidates) {
    // Tested before release and age, so a released file that something still names is kept.
    if (names_in_use.contains(lower_name(candidate))) {
      ++summary.in_use;
      continue;
    }
    // Being released waives only the age test, so a file let go a moment ago can be removed at
    // once.
    if (!released_set.contains(candidate) && age_of(candidate, now) < recent_age) {
      ++summary.recent;
      continue;
    }
    // Read before the removal, after which there is nothing left to measure. If the size cannot be
    // read the file still goes and adds 0 bytes.
    const std::uintmax_t size = fs::file_size(candidate, ec);
    const std::uint64_t length = ec ? 0 : size;
    if (!request.dry_run) {
      if (!fs::remove(candidate, ec) || ec) {
        ++summary.locked;
        continue;
      }
      // These are SQLite's companion files. They go only once the database is gone, because one
      // that could not be removed may still need its journal to recover. Their sizes are not added
      // to the bytes, and failure to remove them is ignored.
      for (const char* side : {"-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        fs::remove(fs::path(candidate.string() + side), ignored);
      }
    }
    ++summary.removed;
    summary.bytes += length;
  }

  // The second age passed is one day, 86,400 seconds, or zero when the request discards unfinished
  // runs. Runs are counted apart from the single files above, and a dry run is passed on as such.
  const auto pruned = backend_runner::prune_parse_runs(
      data_dir, runs_in_use, recent_age,
      request.discard_unfinished ? std::chrono::seconds(0) : std::chrono::seconds(86'400), request.dry_run);
  summary.runs_removed = pruned.count;
  summary.run_bytes = pruned.bytes;
  return summary;
}

}  // namespace zarvo::sources
