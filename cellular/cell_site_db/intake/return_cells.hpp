#pragma once
// Month lists built from the cells a case's returns name: one list per
// carrier and month, whose places are where the records put those cells.
// Every call for the same returns finds the same lists and adds nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/intake_records.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

inline constexpr const char* kReturnListsSource = "returns";

struct ReturnMonthResult {
  std::string month;
  std::int64_t list_id = 0;
  bool created = false;
  std::uint64_t new_places = 0;  // places that gained the list's bit
  std::uint64_t cells = 0;       // distinct cell ids of the list
  std::uint64_t new_files = 0;
  bool operator==(const ReturnMonthResult&) const = default;
};
json to_json(const ReturnMonthResult& result);

// One transaction for every month; a month that is no month, a cell without
// an id or a place, and a file that cannot be read are passed over.
Outcome<std::vector<ReturnMonthResult>> build_return_cell_lists(sql::Connection& db, const std::string& carrier,
                                                                const std::string& label,
                                                                const std::vector<ReturnMonth>& months,
                                                                const std::vector<std::string>& files);

}  // namespace zarvo::cell_site_db
