/*
 * Searches a folder tree level by level for the folder under which the most of the given relative
 * paths exist. Folders wait in a queue with their depth and their text; those holding at least one
 * of the first few paths are counted in full and kept as hits. When the queue or the folder limit
 * runs out, the hits are ranked, and a tie for first place gives no answer.
 */
#include "sources/renamed_source.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>

#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::sources {

namespace {

namespace fs = std::filesystem;

// Trimmed of blanks, then of separators at both ends, with "/" for the disk;
// empty texts dropped.
std::vector<std::string> clean_relative(const std::vector<std::string>& relative) {
  std::vector<std::string> out;
  for (const std::string& raw : relative) {
    std::string_view text = text::trim_unicode_whitespace(raw);
    while (!text.empty() && text::is_path_separator(text.front())) text.remove_prefix(1);
    while (!text.empty() && text::is_path_separator(text.back())) text.remove_suffix(1);
    if (!text.empty()) out.push_back(text::with_forward_slashes(text));
  }
  return out;
}

// The error_code form does not throw: a path that cannot be looked at counts as missing.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

struct Hit {
  std::string folder;
  std::size_t count = 0;
};

}  // namespace

std::optional<std::string> find_renamed_source(std::string_view root, const std::vector<std::string>& relative,
                                               std::size_t max_depth, std::size_t folder_limit) {
  const std::vector<std::string> paths = clean_relative(relative);
  std::error_code ec;
  if (paths.empty() || !fs::is_directory(fs::path(std::string(root)), ec)) return std::nullopt;

  // `folder` is used to reach the disk, while `text` extends the root as the caller spelled it and
  // becomes the result.
  struct Queued {
    fs::path folder;
    std::string text;
    std::size_t depth;
  };
  std::deque<Queued> queue{{fs::path(std::string(root)), std::string(root), 0}};
  std::vector<Hit> hits;
  std::size_t taken = 0;
  // Reaching the limit only ends the walk; the hits collected up to then are still ranked.
  while (!queue.empty() && taken < folder_limit) {
    Queued next = std::move(queue.front());
    queue.pop_front();
    ++taken;
    // Limits a folder that holds nothing to eight lookups, however long the list is. A folder that
    // has only the ninth path or later ones is therefore passed over.
    const std::size_t probe = std::min<std::size_t>(paths.size(), 8);
    if (std::any_of(paths.begin(), paths.begin() + probe,
                    [&](const std::string& p) { return path_exists(next.folder / p); })) {
      const auto count = static_cast<std::size_t>(std::count_if(
          paths.begin(), paths.end(), [&](const std::string& p) { return path_exists(next.folder / p); }));
      hits.push_back({next.text, count});
    }
    // The root has depth 0. A folder at max_depth is still examined, but its subfolders are not
    // queued.
    if (next.depth >= max_depth) continue;
    fs::directory_iterator it(next.folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      // Skipping links keeps a link to a parent folder from sending the walk round in circles.
      if (it->is_symlink(type_ec) || type_ec || !it->is_directory(type_ec) || type_ec) continue;
      std::string text = next.text;
      if (text.empty() || !text::is_path_separator(text.back())) text += '/';
      text += it->path().filename().string();
      queue.push_back({it->path(), std::move(text), next.depth + 1});
    }
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.count > b.count; });
  // Just the top two matter: counts of 3, 1, 1 give the first folder, 2, 2, 1 give nothing.
  if (hits.empty() || (hits.size() > 1 && hits[0].count == hits[1].count)) return std::nullopt;
  return hits.front().folder;
}

}  // namespace zarvo::sources
