#include "backend_runner/interrupted_parses.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::backend_runner {

namespace {
using desktop::os_error_text;

bool valid_name(const fs::path& name) {
  const std::string& text = name.native();
  return text::is_valid_utf8(text) && text.starts_with(kInterruptedParsePrefix);
}

// A metadata file: "<valid name>.json".
bool is_metadata_file(const fs::path& path) { return path.extension() == ".json" && valid_name(path.stem()); }

fs::path folder_of(const fs::path& metadata_file) { return metadata_file.parent_path() / metadata_file.stem(); }

bool exists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// A checkpoint whose sources have all disappeared cannot be resumed; one that
// names none is still offered.
bool some_source_exists(const json& metadata) {
  if (!metadata.is_object()) return true;
  std::vector<std::string> sources;
  if (const auto list = metadata.find("source_paths"); list != metadata.end() && list->is_array())
    for (const json& source : *list)
      if (source.is_string()) sources.push_back(source.get<std::string>());
  if (const auto single = metadata.find("source_path"); single != metadata.end() && single->is_string())
    sources.push_back(single->get<std::string>());
  if (sources.empty()) return true;
  for (const auto& source : sources)
    if (exists(source)) return true;
  return false;
}

bool is_candidate(const fs::path& metadata_file) {
  if (!is_metadata_file(metadata_file) || !desktop::is_folder(folder_of(metadata_file))) return false;
  auto text = desktop::read_utf8_file(metadata_file);
  if (!text) return false;
  auto value = parse_json(*text);
  return value && some_source_exists(*value);
}

// Unreadable times count as 1970-01-01.
timespec modified_time(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return timespec{0, 0};
  return st.st_mtim;
}

bool newer(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The path's components as written, without empty or "." ones; an absolute
// path begins with "/".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.emplace_back("/");
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// The path rebuilt from its components when it names a checkpoint inside
// `temp`; nothing otherwise.
std::optional<std::string> allowed_checkpoint_path(const fs::path& temp, std::string_view given) {
  // The system would read the path only up to a NUL, which could be a
  // component that was never checked.
  if (given.find('\0') != std::string_view::npos) return std::nullopt;
  const auto folder = components(temp.native());
  const auto parts = components(given);
  if (parts.size() <= folder.size() || !std::equal(folder.begin(), folder.end(), parts.begin())) return std::nullopt;
  for (const auto& part : parts)
    if (part == "..") return std::nullopt;
  if (!valid_name(fs::path(parts.back()))) return std::nullopt;
  std::string path;
  for (const auto& part : parts) {
    if (!path.empty() && path != "/") path += '/';
    path += part;
  }
  return path;
}
}  // namespace

std::expected<std::string, std::string> read_interrupted_parse(const fs::path& temp) {
  std::error_code ec;
  fs::directory_iterator it(temp, ec);
  if (ec) return std::unexpected("Failed to inspect parse checkpoints: " + os_error_text(ec));
  std::uint64_t accepted = 0;
  std::optional<timespec> newest;
  std::string newest_text;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (!is_candidate(path)) continue;
    ++accepted;
    const timespec modified = modified_time(path);
    if (newest && !newer(modified, *newest)) continue;
    newest = modified;
    auto text = desktop::read_utf8_file(path);
    if (!text) return std::unexpected("Failed to read parse checkpoint metadata: " + text.error());
    newest_text = std::move(*text);
  }
  if (ec) return std::unexpected("Failed to inspect parse checkpoint entry: " + os_error_text(ec));
  if (accepted == 0) return std::unexpected(std::string(kNoInterruptedParse));

  json value;
  try {
    value = json::parse(newest_text);
  } catch (const json::exception& e) {
    return std::unexpected("Failed to parse checkpoint metadata: " + std::string(e.what()));
  }
  if (value.is_object()) value["pending"] = accepted;
  return json_text(value);
}

std::expected<void, std::string> discard_interrupted_parse(const fs::path& temp, std::string_view checkpoint_path) {
  const auto path = allowed_checkpoint_path(temp, checkpoint_path);
  if (!path) return std::unexpected(std::string("Refusing to remove a path outside the parse checkpoint folder."));
  if (desktop::is_folder(*path)) {
    std::error_code ec;
    fs::remove_all(*path, ec);
    if (ec) return std::unexpected("Failed to remove parse checkpoint: " + os_error_text(ec));
  }
  // The whole folder name gets ".json": "zarvodesk-parse-1.2" has
  // "zarvodesk-parse-1.2.json", never "zarvodesk-parse-1.json", which belongs
  // to another checkpoint.
  const std::string metadata = *path + ".json";
  if (::unlink(metadata.c_str()) != 0 && errno != ENOENT)
    return std::unexpected("Failed to remove parse checkpoint metadata: " + os_error_text(errno));
  return {};
}

std::expected<std::uint64_t, std::string> discard_all_interrupted_parses(const fs::path& temp) {
  std::error_code ec;
  fs::directory_iterator it(temp, ec);
  if (ec) return std::unexpected("Failed to inspect parse checkpoints: " + os_error_text(ec));
  std::uint64_t removed = 0;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (!valid_name(path.stem()) || !desktop::is_folder(path)) continue;
    std::error_code remove_ec;
    fs::remove_all(path, remove_ec);
    if (!remove_ec) ++removed;
  }
  // Then the metadata files whose folders are gone, this call's or earlier.
  std::error_code list_ec;
  for (fs::directory_iterator files(temp, list_ec); !list_ec && files != fs::directory_iterator();
       files.increment(list_ec)) {
    const fs::path& path = files->path();
    if (is_metadata_file(path) && !desktop::is_folder(folder_of(path))) ::unlink(path.c_str());
  }
  return removed;
}

}  // namespace zarvo::backend_runner
