/*
 * Pins down how dates are read from cells and file names and how the two sources are combined. The
 * first two tests run tables of text and expected date, where an empty expectation means the text
 * must be refused. The last builds small tallies with known counts and checks the choice among
 * them, the comparison with the as-of date and the inspection figures.
 */
#include "cellular/cell_site_db/intake/list_dates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zarvo::cell_site_db {
namespace {

using TextCases = std::vector<std::pair<std::string, std::string>>;

// Refusals matter as much as readings here. "15/01/2024" fails month first for want of a month 15,
// and year first because "20" is taken as the day and "24" is left over.
TEST(ListDates, ReadsACellsFirstWordAsADayOfFourPatterns) {
  const TextCases cases = {
      {"1/5/2024", "2024-01-05"},
      {"01/15/2024 10:00:00 AM", "2024-01-15"},
      {"2024/3/7", "2024-03-07"},
      {"03-07-2024", "2024-03-07"},
      {"2024-02-29", "2024-02-29"},
      {"\u00a0\t2024-01-15\u3000later", "2024-01-15"},
      // The year as written, not widened.
      {"1/15/24", "0024-01-15"},
      {"1/15/0", "0000-01-15"},
      // m/d/y comes before y/m/d: "12/11/10" is December.
      {"12/11/10", "0010-12-11"},
      {"15/01/2024", ""},
      {"2024-01-15T10:00:00", ""},
      {"20240115", ""},
      {"Jan 15, 2024", ""},
      {"2023-02-29", ""},
      {"2024-1-32", ""},
      {"12345-01-01", ""},
      {"1/5/20245", ""},
      {"001/5/2024", ""},
      {"+2024-01-15", ""},
      {"2024- 01-15", ""},
      {"2024-01-15.", ""},
      {"2024.01.15", ""},
      {"", ""},
      {" \u2003 ", ""},
  };
  for (const auto& [value, day] : cases) EXPECT_EQ(list_date_from_cell(value), day) << value;
}

// Near misses stand beside the forms they resemble: six digits without a separator, nine digits in
// a run, a year just outside the century.
TEST(ListDates, FindsTheDateAFileNameGives) {
  const TextCases cases = {
      {"ATT_20240115.csv", "2024-01-15"},
      // The first eight-digit run is no day; the next one is.
      {"list_20241315_20240201.csv", "2024-02-01"},
      {"ATT_2024-01-15.csv", "2024-01"},
      {"ATT_2024_01.csv", "2024-01"},
      {"ATT_202401.csv", ""},
      {"x12024-01.csv", ""},
      {"2024-011.csv", ""},
      {"2024-13 2024-12.csv", "2024-12"},
      {"ATT_12312023.csv", ""},
      {"list_19991231.csv", ""},
      {"list_21000101.csv", ""},
      {"sites_123456789.csv", ""},
      {"Jan 2024.xlsx", "2024-01"},
      {"JANUARY-2024.csv", "2024-01"},
      {"sept_2025.csv", "2025-09"},
      {"2024 Jan.csv", ""},
      {"Market 2024.csv", "2024-03"},
      {"Ja 2024.csv", ""},
      {"Jan 20245.csv", ""},
      {"Jan 1999.csv", ""},
      {"Dec\u00a02024.csv", "2024-12"},
      // A day wins over a month wherever each stands, a month over a month word.
      {"2024-05 sites 20240115.csv", "2024-01-15"},
      {"Jan 2023 2024-05.csv", "2024-05"},
      {"", ""},
  };
  for (const auto& [name, date] : cases) EXPECT_EQ(date_from_file_name(name), date) << name;
}

// Goes through `add`, so blank texts in a table are dropped just as they are for real rows.
DateTally tally_of(const std::vector<std::pair<std::string, std::uint64_t>>& counts) {
  DateTally tally;
  for (const auto& [text, times] : counts) tally.add(text, times);
  return tally;
}

TEST(ListDates, BringsTheDatesOfRowsAndNamesTogether) {
  // The 50 blanks are not counted, so the total is 900 + 100 = 1000.
  const DateTally rows = tally_of({{"2024-02-01", 900}, {"2024-02-02", 100}, {"", 50}});
  EXPECT_EQ(rows.total(), 1000u);
  EXPECT_EQ(row_list_date(rows), "2024-02-01");
  const DateTally names = tally_of({{"2024-01", 2}, {"2024-02", 1}});

  // The most frequent row value alone is read: a rarer date does not stand in.
  const DateTally undated_rows = tally_of({{"see notes", 5}, {"2024-02-02", 4}});
  // "see notes" leads by 5 to 4 and is no date, so the rows give none and the names' date is used
  // next.
  EXPECT_EQ(row_list_date(undated_rows), "");
  EXPECT_EQ(added_list_date(undated_rows, names, "2024-01").list_date, "2024-01");

  // Equal counts go to the smallest text, whatever the map's order.
  EXPECT_EQ(tally_of({{"2024-03-02", 3}, {"2024-03-01", 3}, {"2024-01-01", 1}}).most_frequent(), "2024-03-01");

  struct AddedCase {
    DateTally rows, names;
    std::string as_of, list_date;
    bool differs;
  };
  // Each case turns on the length of the two dates. With no row dates, the names' 2024-01 agrees
  // with 2024-01-31 by month alone. "1/15/24" reads as the year 24, so it differs from 2024-01-15.
  const std::vector<AddedCase> added = {
      {rows, names, "2024-02-01", "2024-02-01", false},
      {rows, names, "2024-02", "2024-02-01", false},
      {tally_of({{"2024-02-15", 1}}), {}, "2024-02", "2024-02-15", false},
      {tally_of({{"2024-02-15", 1}}), {}, "2024-02-01", "2024-02-15", true},
      {tally_of({{"1/15/24", 3}}), {}, "2024-01-15", "0024-01-15", true},
      {{}, names, "2024-01-31", "2024-01", false},
      {{}, names, "2024-02", "2024-01", true},
      {{}, {}, "2024-02", "", false},
  };
  for (const auto& c : added) {
    const AddedListDate got = added_list_date(c.rows, c.names, c.as_of);
    EXPECT_EQ(got.list_date, c.list_date) << c.as_of;
    EXPECT_EQ(got.date_differs, c.differs) << c.as_of << " " << c.list_date;
  }

  // The same row date with and without named files: three files named a date and two of them the
  // one offered, then none, where the rows' date is offered with a count of 0.
  EXPECT_EQ(inspected_list_dates(rows, names), (InspectedListDates{"2024-02-01", "2024-01", 3, 2}));
  EXPECT_EQ(inspected_list_dates(rows, {}), (InspectedListDates{"2024-02-01", "2024-02-01", 0, 0}));
  EXPECT_EQ(inspected_list_dates({}, {}), (InspectedListDates{}));
}

}  // namespace
}  // namespace zarvo::cell_site_db
