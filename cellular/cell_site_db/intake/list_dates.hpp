#pragma once
// The dates a carrier list names itself: in a list-date column of its rows
// or in the names of its files. A date text is a day, YYYY-MM-DD, or a
// month, YYYY-MM; the empty text means no date.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zarvo::cell_site_db {

// The day one list-date cell names, read from its first word after a
// Unicode trim as m/d/y, y-m-d, y/m/d or m-d-y (one or two digits of month
// and day, one to four of year, the year kept as written); empty when the
// word is no such date.
std::string list_date_from_cell(std::string_view value);

// The date a file name names: the first eight-digit run that is a day of
// 2000 to 2099; else the first year-month ("2024-01" or "2024_01", no
// digit either side); else a month word followed by a year ("Jan 2024").
// Callers pass the last component of the path or member name.
std::string date_from_file_name(std::string_view name);

// How often each date text was seen. A list's rows are counted by their raw
// list-date value (millions of rows, one read of a date in the end), its
// files by the date of their names.
class DateTally {
 public:
  // Empty texts are not counted.
  void add(std::string_view text, std::uint64_t times = 1);
  std::uint64_t count(std::string_view text) const;
  std::uint64_t total() const { return total_; }
  // The text seen most often, the smallest text among equals so that the
  // answer never depends on the map's order; empty when nothing was seen.
  std::string most_frequent() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::uint64_t, Hash, std::equal_to<>> counts_;
  std::uint64_t total_ = 0;
};

// The row date reads only the most frequent value: when that is no date,
// the rows give none, though a rarer value might have been one.
std::string row_list_date(const DateTally& rows);
std::string name_list_date(const DateTally& names);

// The date kept with an added list: its rows' date, else its names' date.
// It differs from the date the list is held as of when both are there and
// disagree, in year and month only when either is a month.
struct AddedListDate {
  std::string list_date;
  bool date_differs = false;
};
AddedListDate added_list_date(const DateTally& rows, const DateTally& names, std::string_view as_of);

// What inspecting candidate files reports: the rows' date, the date to
// offer (the names' date when any name gave one, else the rows'), how many
// files named a date and how many named the one offered (0 when it came
// from the rows).
struct InspectedListDates {
  std::string list_date;
  std::string date;
  std::uint64_t named_files = 0;
  std::uint64_t date_files = 0;
  bool operator==(const InspectedListDates&) const = default;
};
InspectedListDates inspected_list_dates(const DateTally& rows, const DateTally& names);

}  // namespace zarvo::cell_site_db
