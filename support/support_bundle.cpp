#include "support/support_bundle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "platform/desktop/disk_space.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/utf8.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/writer.hpp"
#include "backend_runner/parse_checkpoint.hpp"
#include "projects/project_files.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/folders/app_info.hpp"
#include "shell/folders/saved_projects_dir.hpp"
#include "shell/logs/logs.hpp"
#include "support/case_check.hpp"
#include "support/hide_names.hpp"
#include "support/process_memory.hpp"

namespace zarvo::support {

namespace {

constexpr std::string_view kNothingWritten = "(Nothing was written.)";

std::string readme_text(std::chrono::system_clock::time_point now, bool hide_names) {
  const char* lines[] = {
      "",
      "what-happened.txt   what the user wrote",
      "system.json         Zarvo and Windows versions, free space, memory in use",
      "case-check.json     the open case, and each store it reads: there or missing, size, tables",
      "settings.json       Zarvo's settings (never the Instagram sign-in)",
      "data-folders.json   the size of each of Zarvo's working folders",
      "last-parse.json     the last parse: what was read and how long it took",
      "logs\\errors.log     every failure Zarvo has kept, the newest last (up to about 4 MB)",
      "logs\\diagnostics.log  the last 7 days of what the window did",
      "logs\\media-stream.log the last 7 days of media served to the window",
      "",
      "The same error repeated within 10 minutes is written once, with a count.",
      "",
      hide_names ? "Names are hidden: folder, file, case and account names are replaced with placeholders such as "
                   "<folder> and <file>.jpg. Other text, such as an error message, can still contain a name."
                 : "Names are shown. This file can contain case, account and file names.",
  };
  std::string text = fmt::format("Zarvo support log, saved {}.\r\n", shell::utc_rfc3339_ms(now));
  for (const char* line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// "[<digits>]" at the start of a line, with an optional "+"; the stamp or nothing.
std::optional<std::uint64_t> line_stamp(std::string_view line) {
  if (!line.starts_with('[')) return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view digits = line.substr(1, close - 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t stamp = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), stamp);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return stamp;
}

json free_bytes_of(const fs::path& folder) {
  auto free = desktop::free_disk_bytes(folder);
  return free ? json(*free) : json(nullptr);
}

json data_folder_summary(const fs::path& data_folder) {
  json summary = json::object();
  DIR* dir = ::opendir(data_folder.c_str());
  if (!dir) return summary;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    const FolderCount count = count_folder_tree(data_folder / std::string(name));
    summary[text::utf8_lossy(name)] = json{{"bytes", count.bytes}, {"files", count.files}};
  }
  ::closedir(dir);
  return summary;
}

std::optional<json> last_parse_metadata(const fs::path& data_folder) {
  auto text = desktop::read_utf8_file(data_folder / backend_runner::kCheckpointFolder /
                                      backend_runner::kCheckpointMetadataFile);
  if (!text) return std::nullopt;
  return parse_json(*text);
}

std::string unquote_os_release_value(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    if (quote == '\'') return std::string(value);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out.push_back(value[i]);
    }
    return out;
  }
  return std::string(value);
}

// The system's own text of a failure of the ZIP writer, without the
// writer's "i/o error: " in front of it.
std::string system_text(const std::string& zip_error) {
  const std::string prefix = zip::io_error("");
  return zip_error.starts_with(prefix) ? zip_error.substr(prefix.size()) : zip_error;
}

}  // namespace

std::optional<std::string> operating_system_text(const fs::path& os_release) {
  std::string pretty;
  if (auto content = desktop::read_whole_file(os_release)) {
    const std::string text = text::utf8_lossy(*content);
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string_view line = std::string_view(text).substr(start, end - start);
      if (line.starts_with("PRETTY_NAME=")) pretty = unquote_os_release_value(line.substr(12));
      start = end + 1;
    }
  }
  std::string kernel;
  if (struct utsname names{}; ::uname(&names) == 0)
    kernel = text::utf8_lossy(fmt::format("{} {}", names.sysname, names.release));
  pretty = std::string(text::trim_unicode_whitespace(pretty));
  kernel = std::string(text::trim_unicode_whitespace(kernel));
  if (pretty.empty() && kernel.empty()) return std::nullopt;
  if (pretty.empty()) return kernel;
  if (kernel.empty()) return pretty;
  return pretty + ", " + kernel;
}

std::string recent_log_text(const fs::path& logs_folder, std::string_view name, std::uint64_t now_secs,
                            std::uint64_t cap) {
  std::vector<std::string> texts;
  const fs::path current = logs_folder / std::string(name);
  for (const fs::path& path : {shell::older_log_generation(current), current}) {
    auto bytes = desktop::read_whole_file(path);
    if (bytes) texts.push_back(text::utf8_lossy(*bytes));
  }
  std::vector<std::string_view> kept;
  for (const std::string& text : texts) {
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      const std::size_t next = end == std::string::npos ? text.size() : end + 1;
      if (end == std::string::npos) end = text.size();
      std::string_view line = std::string_view(text).substr(start, end - start);
      if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
      start = next;
      if (auto stamp = line_stamp(line)) {
        const std::uint64_t age = now_secs > *stamp ? now_secs - *stamp : 0;
        if (age > kExcerptMaxAgeSecs) continue;
      }
      kept.push_back(line);
    }
  }
  // The newest whole lines that fit, each with its line feed.
  std::size_t first = kept.size();
  std::uint64_t used = 0;
  while (first > 0 && used + kept[first - 1].size() + 1 <= cap) {
    used += kept[first - 1].size() + 1;
    --first;
  }
  std::string out;
  out.reserve(used);
  for (std::size_t i = first; i < kept.size(); ++i) {
    out += kept[i];
    out.push_back('\n');
  }
  return out;
}

std::string join_log_files(std::span<const fs::path> paths) {
  std::string out;
  for (const fs::path& path : paths) {
    if (auto text = desktop::read_utf8_file(path)) out += *text;
  }
  return out;
}

FolderCount count_folder_tree(const fs::path& folder) {
  // Without recursion, one folder open at a time, links never followed: a
  // tree of any depth or width is walked in constant stack.
  FolderCount count;
  std::vector<std::string> pending{folder.string()};
  while (!pending.empty()) {
    const std::string path = std::move(pending.back());
    pending.pop_back();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      unsigned char type = entry->d_type;
      struct stat st{};
      if (type == DT_REG || type == DT_UNKNOWN) {
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
          ++count.files;
          count.bytes += static_cast<std::uint64_t>(st.st_size);
          continue;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
      if (type == DT_DIR) pending.push_back(path + "/" + name);
    }
    ::closedir(dir);
  }
  return count;
}

std::string support_json_text(json value, bool hide_names) {
  if (hide_names) hide_names_in_json(value);
  // Two spaces a level and no final line end; text that is not UTF-8 is
  // written with replacement characters, as by json_text.
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

std::expected<void, std::string> write_support_zip(const fs::path& destination, const fs::path& logs_folder,
                                                   const SupportBundleContents& contents,
                                                   std::chrono::system_clock::time_point now) {
  const std::optional<json> last_parse = last_parse_metadata(contents.data_folder);
  const auto since_epoch = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::uint64_t now_secs = since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0;
  const bool hide = contents.hide_names;
  auto log_text = [hide](std::string text) { return hide ? hide_names_in_log(text) : text; };

  const fs::path errors = logs_folder / shell::kErrorsLog.name;
  const fs::path error_logs[] = {shell::older_log_generation(errors), errors};
  std::vector<std::pair<std::string_view, std::string>> entries;
  entries.emplace_back("README.txt", readme_text(now, hide));
  entries.emplace_back("what-happened.txt", text::trim_unicode_whitespace(contents.note).empty()
                                                ? std::string(kNothingWritten)
                                                : contents.note);
  entries.emplace_back("system.json", support_json_text(contents.system_facts, hide));
  entries.emplace_back("case-check.json", support_json_text(contents.case_check, hide));
  entries.emplace_back("settings.json", support_json_text(contents.settings, hide));
  entries.emplace_back("data-folders.json", support_json_text(data_folder_summary(contents.data_folder), hide));
  entries.emplace_back("logs/errors.log", log_text(join_log_files(error_logs)));
  entries.emplace_back("logs/diagnostics.log", log_text(recent_log_text(logs_folder, shell::kDiagnosticsLog.name,
                                                                        now_secs, kDiagnosticsExcerptCap)));
  entries.emplace_back("logs/media-stream.log", log_text(recent_log_text(logs_folder, shell::kMediaStreamLog.name,
                                                                         now_secs, kMediaStreamExcerptCap)));
  if (last_parse) entries.emplace_back("last-parse.json", support_json_text(*last_parse, hide));

  // The writer works under a temporary name beside the destination and only
  // renames it into place once the archive is whole, so an earlier bundle the
  // user chose to replace survives a failure, and nothing half-written is left.
  auto writer = zip::Writer::create(destination, zip::TimeStamps::utc);
  if (!writer) return std::unexpected("Could not create the support log: " + system_text(writer.error()));
  for (const auto& [name, text] : entries) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto added = writer->add(name, bytes, zip::Compression::deflate, now); !added)
      return std::unexpected("Could not write the support log: " + system_text(added.error()));
  }
  if (auto finished = writer->finish(); !finished)
    return std::unexpected("Could not finish the support log: " + system_text(finished.error()));
  return {};
}

std::expected<void, std::string> write_support_bundle(const fs::path& destination, const std::string& note,
                                                      bool hide_names, const json& case_summary, const json& settings) {
  auto data_folder = shell::app_data_dir();
  if (!data_folder) return std::unexpected(data_folder.error());

  std::optional<fs::path> project_file;
  std::optional<fs::path> project_data;
  if (auto id = json_string_member(case_summary, "caseId"); id && !id->empty()) {
    if (auto file = projects::saved_project_file(*id)) project_file = std::move(*file);
    if (auto folder = projects::saved_project_data_dir(*id)) project_data = std::move(*folder);
  }
  const auto saved_projects = shell::saved_projects_dir();

  json processes = nullptr;
  if (auto snapshot = sample_process_memory()) processes = parse_json(*snapshot).value_or(json(*snapshot));

  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  json free_bytes = {{"zarvoData", free_bytes_of(*data_folder)},
                     {"temp", ec ? json(nullptr) : free_bytes_of(temp)},
                     {"savedCases", saved_projects ? free_bytes_of(*saved_projects) : json(nullptr)}};
  const fs::path os_release = desktop::is_file("/etc/os-release") ? "/etc/os-release" : "/usr/lib/os-release";
  const auto system = operating_system_text(os_release);
  SupportBundleContents contents{
      .note = note,
      .data_folder = *data_folder,
      .system_facts = json{{"zarvoVersion", shell::kAppVersion},
                           {"windows", system ? json(*system) : json(nullptr)},
                           {"freeBytes", std::move(free_bytes)},
                           {"processes", std::move(processes)}},
      .case_check = build_case_check(case_summary, project_file, project_data),
      .settings = settings,
      .hide_names = hide_names,
  };
  return write_support_zip(destination, shell::logs_dir(), contents);
}

}  // namespace zarvo::support
