/*
 * Checks both ways of telling a date format from a number format: by built-in id and by custom
 * format code. The EXPECT checks print the id or code that failed and let the loop go on.
 */
#include "platform/spreadsheet/number_formats.hpp"

#include <gtest/gtest.h>

namespace zarvo::spreadsheet {
namespace {

TEST(NumberFormats, BuiltInDateIdsAreTheDateAndTimeFormats) {
  // Running to 59 also covers the ids just outside both ranges: 13, 23, 44 and 48.
  for (std::uint32_t id = 0; id < 60; ++id)
    EXPECT_EQ(is_date_format_id(id), (id >= 14 && id <= 22) || (id >= 45 && id <= 47)) << id;
}

TEST(NumberFormats, CustomCodesAreDatesByTheirPartsOutsideLiterals) {
  const struct {
    const char* code;
    bool date;
  } cases[] = {
      {"yyyy-mm-dd", true},
      {"m/d/yy h:mm", true},
      {"[h]:mm:ss", true},
      {"DD.MM.YYYY", true},
      {"[$-409]mmmm d, yyyy", true},
      {"0.00", false},
      {"General", false},
      {"#,##0", false},
      {"0.00E+00", false},
      {"[Red]0.00", false},
      {"\"days\" 0", false},
      {"0\\d", false},
      {"_(* #,##0_)", false},
      {"[$-409]0", false},
      {"@", false},
      {"\"unclosed", false},
      {"0 [", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_date_format_code(c.code), c.date) << c.code;
}

}  // namespace
}  // namespace zarvo::spreadsheet
