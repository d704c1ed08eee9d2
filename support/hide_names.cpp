#include "support/hide_names.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/text/regex.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::support {

namespace {

constexpr std::array<std::string_view, 20> kHiddenValueKeys = {
    "id",          "caseId",      "label",        "input",        "title",        "profile",          "account",
    "caseName",    "fileName",    "projectId",    "profileId",    "sourcePath",   "sourceFile",       "searchText",
    "projectName", "displayName", "threadFilter", "authorFilter", "originalPath", "primaryIdentifier"};

constexpr std::array<std::string_view, 39> kKnownNames = {"users",
                                                          "appdata",
                                                          "roaming",
                                                          "local",
                                                          "temp",
                                                          "programs",
                                                          "program files",
                                                          "program files (x86)",
                                                          "documents",
                                                          "desktop",
                                                          "downloads",
                                                          "zarvo",
                                                          "logs",
                                                          "message-stores",
                                                          "ip-log-stores",
                                                          "record-stores",
                                                          "media-stores",
                                                          "media-cache",
                                                          "media-originals",
                                                          "media-thumbnails",
                                                          "parse-runs",
                                                          "parse-checkpoint",
                                                          "recovery-backups",
                                                          "recovered-workspaces",
                                                          "saved-projects",
                                                          "working files",
                                                          "tmp",
                                                          "resources",
                                                          "backend",
                                                          "python",
                                                          "com.vemo.zarvodesk",
                                                          "session-snapshot.json",
                                                          "last-parse-metadata.json",
                                                          "diagnostics.log",
                                                          "media-stream.log",
                                                          "errors.log",
                                                          "zarvo.exe",
                                                          "windows",
                                                          "system32"};

// The usual folders of a Linux system, kept in POSIX paths only.
constexpr std::array<std::string_view, 12> kPosixKnownNames = {"home", ".local", "share", ".cache", ".config", "tmp",
                                                               "var",  "usr",    "opt",   "mnt",    "media",   "run"};

constexpr std::array<std::string_view, 55> kKnownFileExtensions = {
    "sqlite", "db",   "json", "jsonl", "zip",  "ufdr", "xml", "html", "htm", "txt", "csv", "tsv",  "log",  "pdf",
    "xlsx",   "xls",  "docx", "doc",   "eml",  "mbox", "pst", "vcf",  "kml", "kmz", "gpx", "jpg",  "jpeg", "png",
    "gif",    "heic", "webp", "bmp",   "tif",  "tiff", "mp4", "mov",  "m4v", "avi", "mkv", "webm", "3gp",  "m4a",
    "mp3",    "wav",  "aac",  "ogg",   "opus", "amr",  "gpg", "pgp",  "asc", "exe", "py",  "data", "tmp"};

constexpr std::array<std::string_view, 3> kOwnPrefixes = {"zarvo-", "zarvodesk-", "quarnel-"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The same with ASCII letters of `name` compared in either case (the lists
// are lower case), without making a lower-cased copy.
template <std::size_t N>
bool listed_ignoring_case(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(),
                     [name](std::string_view item) { return text::ascii_equal_ignoring_case(item, name); });
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

enum class PathKind { windows, posix };

struct PathPatterns {
  text::Regex windows{kPathPattern};
  text::Regex posix{kPosixPathPattern};
  std::size_t windows_pre = windows.group_number("pre");
  std::size_t windows_path = windows.group_number("path");
  std::size_t posix_pre = posix.group_number("pre");
  std::size_t posix_path = posix.group_number("path");
};

const PathPatterns& patterns() {
  static const PathPatterns compiled;
  return compiled;
}

struct FoundPath {
  std::size_t start;  // where the match (with its pre group) starts
  std::size_t path_start;
  std::size_t end;
  PathKind kind;
};

// The leftmost path at or after `from`, of either kind; a Windows path wins a
// tie. Each pattern's last answer is kept while it still lies ahead.
class PathFinder {
 public:
  explicit PathFinder(std::string_view text) : text_(text) {
    // Every path holds a slash or a backslash: a text without either has none.
    has_separator_ = text.find_first_of("/\\") != std::string_view::npos;
  }

  std::optional<FoundPath> next(std::size_t from) {
    if (!has_separator_) return std::nullopt;
    const auto& p = patterns();
    refresh(windows_, windows_done_, p.windows, p.windows_path, PathKind::windows, from);
    refresh(posix_, posix_done_, p.posix, p.posix_path, PathKind::posix, from);
    if (windows_ && (!posix_ || windows_->start <= posix_->start)) return windows_;
    return posix_;
  }

 private:
  void refresh(std::optional<FoundPath>& cached, bool& done, const text::Regex& regex, std::size_t path_group,
               PathKind kind, std::size_t from) {
    if (done || (cached && cached->start >= from)) return;
    // A start at which the search runs past its limits is skipped rather
    // than ending the search, so a hostile line cannot keep the paths after
    // it from being hidden.
    std::size_t limit_hits = 0;
    auto match = from <= text_.size() ? regex.search_valid_past_limits(text_, from, limit_hits) : std::nullopt;
    if (!match) {
      cached.reset();
      done = true;
      return;
    }
    cached = FoundPath{match->start(), match->groups[path_group]->first, match->end(), kind};
  }

  std::string_view text_;
  bool has_separator_ = false;
  std::optional<FoundPath> windows_;
  std::optional<FoundPath> posix_;
  bool windows_done_ = false;
  bool posix_done_ = false;
};

bool is_posix_known_name(std::string_view name) { return listed_ignoring_case(kPosixKnownNames, name); }

bool kept_as_is(std::string_view segment, PathKind kind) {
  return is_known_name(segment) || is_ordinary_name(segment) ||
         (kind == PathKind::posix && is_posix_known_name(segment));
}

std::string folder_in_path(std::string_view segment, std::optional<std::string_view> previous, PathKind kind) {
  if (kind == PathKind::posix) {
    // The folder after /home, /media (and so /run/media) or /Users is a user's.
    if (previous) {
      for (std::string_view parent : {"home", "media", "users"}) {
        if (text::ascii_equal_ignoring_case(*previous, parent)) return "<user>";
      }
    }
    if (is_posix_known_name(segment)) return std::string(segment);
  }
  return folder_placeholder(segment, previous);
}

// The last segment of a path inside other text: the first dot followed by a
// known extension ends the file name, and what follows it (the words the
// path ran on over) stays.
std::string last_segment_in_text(std::string_view segment, std::optional<std::string_view> previous, PathKind kind) {
  for (std::size_t dot = segment.find('.', 1); dot != std::string_view::npos; dot = segment.find('.', dot + 1)) {
    std::size_t run_end = dot + 1;
    while (run_end < segment.size() && is_ascii_alnum(segment[run_end])) ++run_end;
    const std::string_view run = segment.substr(dot + 1, run_end - dot - 1);
    if (!run.empty() && listed_ignoring_case(kKnownFileExtensions, run))
      return file_placeholder(segment.substr(0, dot), run) + std::string(segment.substr(run_end));
  }
  return folder_in_path(segment, previous, kind);
}

std::string rewrite_path(std::string_view path, PathKind kind, bool single) {
  std::string root;
  std::string_view rest;
  char separator = '/';
  if (kind == PathKind::posix) {
    rest = path.substr(1);
  } else {
    if (path.find('\\') != std::string_view::npos) separator = '\\';
    if (path.starts_with("\\\\")) {
      root = "\\\\<server>";
      const std::size_t end = path.find_first_of("\\/", 2);
      rest = end == std::string_view::npos ? std::string_view{} : path.substr(end + 1);
    } else {
      root = std::string(path.substr(0, 2));
      rest = path.size() > 3 ? path.substr(3) : std::string_view{};
    }
  }

  std::vector<std::string_view> segments;
  const char* splits = kind == PathKind::posix ? "/" : "\\/";
  for (std::size_t start = 0;;) {
    const std::size_t cut = rest.find_first_of(splits, start);
    if (cut == std::string_view::npos) {
      segments.push_back(rest.substr(start));
      break;
    }
    segments.push_back(rest.substr(start, cut - start));
    start = cut + 1;
  }

  std::string out = root;
  out.push_back(separator);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    const std::optional<std::string_view> previous =
        i == 0 ? std::nullopt : std::optional<std::string_view>(segments[i - 1]);
    if (i > 0) out.push_back(separator);
    if (i + 1 < segments.size()) {
      out += folder_in_path(segment, previous, kind);
    } else if (segment.empty()) {
    } else if (kept_as_is(segment, kind)) {
      out += segment;
    } else if (single) {
      if (auto parts = split_file_extension(segment))
        out += file_placeholder(parts->first, parts->second);
      else
        out += folder_in_path(segment, previous, kind);
    } else {
      out += last_segment_in_text(segment, previous, kind);
    }
  }
  return out;
}

bool windows_path_anywhere(std::string_view text) {
  if (text.find_first_of("/\\") == std::string_view::npos || !text::is_valid_utf8(text)) return false;
  std::size_t limit_hits = 0;
  return patterns().windows.search_valid_past_limits(text, 0, limit_hits).has_value();
}

}  // namespace

bool is_ordinary_name(std::string_view name) {
  if (name.size() < 6) return false;
  for (std::string_view prefix : kOwnPrefixes) {
    if (text::ascii_equal_ignoring_case(name.substr(0, prefix.size()), prefix)) return true;
  }
  bool digit = false;
  for (char c : name) {
    if (!is_hex_digit(c) && c != '-' && c != '_') return false;
    if (c >= '0' && c <= '9') digit = true;
  }
  return digit;
}

bool is_known_name(std::string_view name) { return listed_ignoring_case(kKnownNames, name); }

std::optional<std::pair<std::string_view, std::string_view>> split_file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 8) return std::nullopt;
  if (!std::all_of(extension.begin(), extension.end(), is_ascii_alnum)) return std::nullopt;
  if (!std::any_of(extension.begin(), extension.end(), is_ascii_letter)) return std::nullopt;
  return std::pair{name.substr(0, dot), extension};
}

std::string file_placeholder(std::string_view stem, std::string_view extension) {
  std::string whole = std::string(stem) + "." + std::string(extension);
  if (is_ordinary_name(stem) || is_known_name(whole)) return whole;
  return "<file>." + std::string(extension);
}

std::string folder_placeholder(std::string_view segment, std::optional<std::string_view> previous) {
  if (previous && text::ascii_equal_ignoring_case(*previous, "users")) return "<user>";
  if (segment.empty()) return {};
  if (is_known_name(segment) || is_ordinary_name(segment)) return std::string(segment);
  return "<folder>";
}

std::string hide_paths_in_text(std::string_view text) {
  // The searches take the text as checked UTF-8 once; bytes that are not
  // UTF-8 are replaced first so that the paths around them are still found.
  if (!text::is_valid_utf8(text)) return hide_paths_in_text(text::utf8_lossy(text));
  PathFinder finder(text);
  auto found = finder.next(0);
  if (!found) return std::string(text);
  const bool single = found->start == 0 && found->path_start == 0 && found->end == text.size();

  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (found) {
    out.append(text.substr(copied, found->path_start - copied));
    out += rewrite_path(text.substr(found->path_start, found->end - found->path_start), found->kind, single);
    copied = found->end;
    // An empty match cannot happen (every path has a root), so the search
    // always moves on.
    found = finder.next(copied);
  }
  out.append(text.substr(copied));
  return out;
}

std::string hide_name_value(std::string_view text) {
  if (text.empty()) return {};
  if (windows_path_anywhere(text)) return hide_paths_in_text(text);
  if (text.starts_with('/')) {
    const std::string_view last = text.substr(text.rfind('/') + 1);
    if (auto parts = split_file_extension(last)) return "/<folder>/<file>." + std::string(parts->second);
    return "/<folder>";
  }
  if (is_ordinary_name(text)) return std::string(text);
  if (auto parts = split_file_extension(text)) return file_placeholder(parts->first, parts->second);
  return "<hidden>";
}

void hide_names_in_json(json& value, std::optional<std::string_view> key) {
  // Without recursion: a settings value from the page may nest deeply.
  struct Pending {
    json* value;
    std::optional<std::string_view> key;
  };
  std::vector<Pending> pending{{&value, key}};
  while (!pending.empty()) {
    auto [current, current_key] = pending.back();
    pending.pop_back();
    if (current->is_object()) {
      for (auto it = current->begin(); it != current->end(); ++it)
        pending.push_back({&it.value(), std::string_view(it.key())});
    } else if (current->is_array()) {
      for (auto& item : *current) pending.push_back({&item, current_key});
    } else if (current->is_string()) {
      const auto& text = current->get_ref<const std::string&>();
      if (current_key && listed(kHiddenValueKeys, *current_key))
        *current = hide_name_value(text);
      else if (text.find_first_of("/\\") != std::string::npos)  // every path holds a separator
        *current = hide_paths_in_text(text);
    }
  }
}

std::string hide_log_line(std::string_view line) {
  if (line.starts_with('[')) {
    const std::size_t marker = line.find("] {");
    if (marker != std::string_view::npos) {
      const std::size_t brace = marker + 2;
      if (auto value = parse_json(line.substr(brace))) {
        hide_names_in_json(*value);
        return std::string(line.substr(0, brace)) + json_text(*value);
      }
    }
  }
  return hide_paths_in_text(line);
}

std::string hide_names_in_log(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    out += hide_log_line(line);
    out.push_back('\n');
    start = next;
  }
  return out;
}

}  // namespace zarvo::support
