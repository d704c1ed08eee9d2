#pragma once
// Where given cells of a list were read from: file, sheet and row. A list
// added with its rows' provenance is answered from the database alone; an
// older one from what earlier calls found, and for the rest by reading its
// files again, whose finds are kept for next time.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/find_list_cells.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

struct CellSource {
  std::string cell;
  std::string path;
  std::string member;
  std::string sha256;  // empty when the stored answer names no file of the list
  std::string sheet;
  std::uint64_t row = 0;
  bool operator==(const CellSource&) const = default;
};

struct CellSourcesResult {
  std::int64_t list_id = 0;
  std::vector<CellSource> found;      // by cell, in byte order
  std::vector<std::string> missing;   // cells sought that were not located
  std::vector<std::string> problems;  // files that could not be checked or read
  bool cancelled = false;             // the cells still to find are then in neither list
  bool operator==(const CellSourcesResult&) const = default;
};
json to_json(const CellSource& source);
json to_json(const CellSourcesResult& result);

// The digest of the list's first file with exactly that path and member, or
// the empty text.
std::string sha256_of_list_file(const std::vector<ListFileEntry>& entries, std::string_view path,
                                std::string_view member);

// The cells are looked for once each, whatever the repeats. "List {} is not
// in the cell site database." for an id no list has.
Outcome<CellSourcesResult> locate_list_cells(sql::Connection& db, std::int64_t list_id,
                                             const std::vector<std::string>& cells, const std::atomic<bool>& cancel,
                                             const StageReporter& report, const CloudPlaceholders& cloud = {});

}  // namespace zarvo::cell_site_db
