/*
 * Relates a decrypted return's zips to the folders they were unpacked into, in both directions.
 * For a list of paths it climbs to the return roots, counts the zips there and reports the roots
 * that lack copies. For a file inside an unpacked copy it derives zip and member from the path
 * text and checks only that the zip exists.
 */
#include "sources/unpacked_copies.hpp"

#include <filesystem>
#include <set>

#include "platform/desktop/file_checks.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "sources/member_paths.hpp"

namespace zarvo::sources {

namespace fs = std::filesystem;

namespace {

constexpr const char* kZipFolders[] = {"Results - Decrypted", "Decrypted Files"};

// The folder above, a trailing separator not counting as a level; nothing
// above a root or a bare name.
std::optional<fs::path> parent_of(fs::path path) {
  while (!path.empty() && !path.has_filename() && path != path.root_path()) path = path.parent_path();
  fs::path parent = path.parent_path();
  // The parent of "/" is "/" itself and that of a bare "Ret" is empty; both end the climb.
  if (parent.empty() || parent == path) return std::nullopt;
  return parent;
}

std::optional<fs::path> return_root_at(const fs::path& local) {
  std::optional<fs::path> candidate = local;
  // Three tries: for Ret/Results - Decrypted/a.zip they are the zip, its folder and then Ret,
  // which holds the zip folder.
  for (int level = 0; level < 3 && candidate; ++level) {
    for (const char* folder : kZipFolders) {
      if (desktop::is_folder(*candidate / folder)) return candidate;
    }
    candidate = parent_of(*candidate);
  }
  return std::nullopt;
}

bool has_any_entry(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A missing or unreadable folder gives an error and so counts as empty, which makes its zip's
  // copy missing.
  return !ec && it != fs::directory_iterator();
}

UnpackedCopiesMissing count_root(const fs::path& root) {
  UnpackedCopiesMissing item{text::utf8_lossy(root.native())};
  for (const char* folder : kZipFolders) {
    std::error_code ec;
    fs::directory_iterator it(root / folder, ec);
    if (ec) continue;
    // When a step fails the loop ends and the zips counted so far stand.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& entry = it->path();
      const std::string extension = entry.extension().string();
      const std::string stem = entry.stem().string();
      if (extension.size() != 4 || !text::ascii_equal_ignoring_case(extension, ".zip") || !text::is_valid_utf8(stem) ||
          !desktop::is_file(entry)) {
        continue;
      }
      ++item.zips;
      if (!has_any_entry(root / "Working Files" / stem)) ++item.missing;
    }
  }
  return item;
}

}  // namespace

void to_json(json& out, const UnpackedCopiesMissing& item) {
  out = json{{"folder", item.folder}, {"missing", item.missing}, {"zips", item.zips}};
}

std::vector<UnpackedCopiesMissing> find_missing_unpacked_copies(std::span<const std::string> paths) {
  std::vector<UnpackedCopiesMissing> items;
  std::set<std::string> seen;
  for (const std::string& path : paths) {
    const std::string local = resolve_relocated_or_trimmed_path(path);
    if (local.empty()) continue;
    const auto root = return_root_at(local);
    // Several paths can lead to one root; the key keeps it from being counted twice, even when it
    // turned out complete.
    if (!root || !seen.insert(text::path_text_key(root->native())).second) continue;
    UnpackedCopiesMissing item = count_root(*root);
    if (item.missing > 0) items.push_back(std::move(item));
  }
  return items;
}

std::optional<UnpackedFileLocation> unpacked_file_zip_location(std::string_view path) {
  const text::PathComponents split = text::split_path_text(text::trim_unicode_whitespace(path));
  const auto& parts = split.parts;
  std::size_t at = parts.size();
  // Runs backwards so that the last such folder wins; at stays at parts.size() when there is none.
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (text::ascii_equal_ignoring_case(parts[i], "working files")) {
      at = i;
      break;
    }
  }
  // At least a stem and one member component must follow. For /c/Working Files/a/Photos/x.jpg, at
  // is 1 and the five parts leave 4, giving base /c, stem a and member Photos/x.jpg.
  if (at == parts.size() || at == 0 || parts.size() - at < 3) return std::nullopt;

  const std::string base = text::join_path_text(split.root, std::span(parts).first(at));
  const std::string_view stem = parts[at + 1];
  const std::string member = text::join_path_text("", std::span(parts).subspan(at + 2));
  for (const char* folder : kZipFolders) {
    std::string zip = base + "/" + folder + "/" + std::string(stem) + ".zip";
    if (desktop::is_file(zip)) return UnpackedFileLocation{std::move(zip), member};
  }
  return std::nullopt;
}

}  // namespace zarvo::sources
