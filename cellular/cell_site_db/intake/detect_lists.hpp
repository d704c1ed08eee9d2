#pragma once
// Telling which dropped files and folders are carrier lists, before anything
// is parsed: a few rows of each candidate file are read, nothing is written
// and no database is opened. A folder counts only when every candidate file
// left in it is a list, so a return that keeps a table of towers beside its
// records is still read as a return.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/intake/list_header.hpp"
#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

struct DetectedPath {
  std::string path;
  std::string carrier;  // empty when no row names a known network code
  std::string group;    // the folder walked; empty for a file dropped by itself
  bool operator==(const DetectedPath&) const = default;
};
// "group" is left out when empty; "carrier" is always written.
json to_json(const DetectedPath& found);

// How far a look goes before it gives up on a folder or stops reading a file.
inline constexpr std::size_t kDetectFolderLevels = 7;
inline constexpr std::size_t kDetectFolderFiles = 3'000;
inline constexpr std::size_t kDetectZipEntries = 200;
inline constexpr std::size_t kDetectRows = 40;

// Each path's findings, in the order given. Never fails.
std::vector<DetectedPath> detect_each_path(const std::vector<std::string>& paths);
// A folder with dated subfolders stands for those subfolders alone.
std::vector<DetectedPath> detect_list_path(const std::string& path);
// Every kept candidate of the tree, or nothing when one of them is no list.
std::vector<DetectedPath> detect_list_folder(const std::string& folder);
// Appends the tree's files in name order; false when the walk gave up, too
// deep or too many files.
bool collect_folder_files(const std::filesystem::path& folder, std::size_t depth,
                          std::vector<std::filesystem::path>& files);
// The file as a list with its carrier, or nothing; the group is empty.
std::optional<DetectedPath> examine_list_file(const std::string& path);
// A name a list may come in inside a zip (a zip inside a zip does not count).
bool is_list_member_name(std::string_view name);

// Keeps the first acceptable header and up to kDetectRows rows after it.
class DetectRowSink final : public ListRowSink {
 public:
  bool accept_header(const ListCells& cells) override;
  std::expected<void, std::string> accept_row(const ListCells& cells) override;
  void note_position(std::string_view, std::uint64_t) override {}
  void restart_file() override;

  const std::optional<ColumnMap>& header() const { return map_; }
  const std::vector<ListCells>& rows() const { return rows_; }

 private:
  std::optional<ColumnMap> map_;
  std::vector<ListCells> rows_;
};

}  // namespace zarvo::cell_site_db
