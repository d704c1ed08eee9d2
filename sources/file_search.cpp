/*
 * Walks folder trees for files of a given name and cuts lost paths back to a part that exists.
 * Each public search folds the wanted name once and hands it to a recursive helper, which lists a
 * folder, sorts its entries with kind_of and goes one level down with one less depth. The result
 * so far doubles as the stop signal: once it is full, the callback returns false at each level on
 * the way up.
 */
#include "sources/file_search.hpp"

#include <sys/stat.h>

#include "platform/desktop/file_checks.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::sources {

namespace {

enum class Kind { file, folder, other };

// The entry's kind with links to files followed and links to folders left alone.
Kind kind_of(const fs::directory_entry& entry) {
  std::error_code ec;
  const bool link = entry.is_symlink(ec);
  if (ec) return Kind::other;
  const fs::file_status status = entry.status(ec);
  if (ec) return Kind::other;
  if (fs::is_regular_file(status)) return Kind::file;
  // The status describes a link's target, so the separate link test is what keeps a linked folder
  // out of the walk.
  if (fs::is_directory(status) && !link) return Kind::folder;
  return Kind::other;
}

bool name_matches(const fs::path& entry, const std::string& folded_name) {
  const std::string name = entry.filename().string();
  // A name that is not valid UTF-8 is compared as empty text, so it cannot match a non-empty name.
  return text::ascii_lower(text::is_valid_utf8(name) ? name : std::string()) == folded_name;
}

void collect(const fs::path& folder, const std::string& folded, std::size_t depth, std::vector<fs::path>& found) {
  // The caller's list may already hold hits, so its size is tested before listing. With depth 2,
  // "sub/x" is examined, while "sub/deeper" is entered with depth 0 and returns at once.
  if (depth == 0 || found.size() >= 2 || !desktop::is_folder(folder)) return;
  desktop::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    switch (kind_of(entry)) {
      case Kind::file:
        if (name_matches(entry.path(), folded)) found.push_back(entry.path());
        break;
      case Kind::folder: collect(entry.path(), folded, depth - 1, found); break;
      case Kind::other: break;
    }
    return found.size() < 2;
  });
}

std::optional<fs::path> first(const fs::path& folder, const std::string& folded, std::size_t depth) {
  if (depth == 0 || !desktop::is_folder(folder)) return std::nullopt;
  std::optional<fs::path> hit;
  desktop::for_each_entry(folder, [&](const fs::directory_entry& entry) {
    const Kind kind = kind_of(entry);
    if (kind == Kind::folder) {
      // A fruitless subfolder assigns nothing over nothing: the listing stops at the first hit, so
      // no earlier one can be lost here.
      hit = first(entry.path(), folded, depth - 1);
    } else if (kind == Kind::file && name_matches(entry.path(), folded)) {
      hit = entry.path();
    }
    return !hit.has_value();
  });
  return hit;
}

}  // namespace

void find_files_named(const fs::path& folder, std::string_view name, std::size_t depth, std::vector<fs::path>& found) {
  collect(folder, text::ascii_lower(name), depth, found);
}

std::optional<fs::path> find_first_file_named(const fs::path& folder, std::string_view name, std::size_t depth) {
  return first(folder, text::ascii_lower(name), depth);
}

std::optional<std::string> nearest_existing_ancestor(std::string_view path) {
  const auto exists = [](const std::string& candidate) {
    struct stat st{};
    return !candidate.empty() && ::stat(candidate.c_str(), &st) == 0;
  };
  if (std::string given(path); exists(given)) return given;
  const text::PathComponents split = text::split_path_text(path);
  std::vector<std::string_view> parts = split.parts;
  // A part is dropped before each test, as the full path has already failed. For "/a/b/c" with
  // just "/a" present, "/a/b" is tried and then "/a"; the last try is the root alone.
  while (!parts.empty()) {
    parts.pop_back();
    std::string candidate = text::join_path_text(split.root, parts);
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace zarvo::sources
