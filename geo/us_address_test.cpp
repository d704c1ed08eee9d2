#include "geo/us_address.hpp"

#include <gtest/gtest.h>

#include "platform/text/regex.hpp"

namespace zarvo::geo {
namespace {

TEST(SplitUsAddress, TakesTypedAddressesApart) {
  const struct {
    const char* in;
    UsAddressParts out;
  } cases[] = {
      {"123 Main St NE Apt 4B, Denver, CO 80203-1234", {"123 Main St NE", "Denver", "Colorado", "80203"}},
      {"1600 Pennsylvania Ave NW, Washington, DC 20500",
       {"1600 Pennsylvania Ave NW", "Washington", "District of Columbia", "20500"}},
      {"100 Capitol St, Charleston, West Virginia 25301", {"100 Capitol St", "Charleston", "West Virginia", "25301"}},
      {"400 Broadway, New York, NY 10013", {"400 Broadway", "New York", "New York", "10013"}},
      {"742 Evergreen Terrace Springfield IL", {"742 Evergreen Terrace", "Springfield", "Illinois", ""}},
      {"55 Elm Street N Portland Oregon 97201", {"55 Elm Street N", "Portland", "Oregon", "97201"}},
      {"77 Sunset Blvd. W Los Angeles", {"77 Sunset Blvd. W", "Los Angeles", "", ""}},
      {"5 Pine Ln, Capitol Hill, Denver, CO", {"5 Pine Ln", "Capitol Hill, Denver", "Colorado", ""}},
      {"12 Main St Apt 4 Unit 5, Reno, NV", {"12 Main St Unit 5", "Reno", "Nevada", ""}},
      // A trailing two-letter word that is a state code is the state, even
      // when it is meant as a quadrant or a street type.
      {"123 Main St NE", {"123 Main St", "", "Nebraska", ""}},
      {"500 Oak Ct", {"500 Oak", "", "Connecticut", ""}},
      {"CO", {"", "", "Colorado", ""}},
      {"Colorado", {"Colorado", "", "", ""}},
      // The ZIP code counts only at the end, and after a word boundary.
      {"Denver 80203 CO", {"Denver 80203", "", "Colorado", ""}},
      {"CO80203", {"CO80203", "", "", ""}},
      // A unit keyword ends where its word does: Floral is a street name,
      // and "Floor 3" is a unit as a whole.
      {"12 Floral St, Boise, ID 83702", {"12 Floral St", "Boise", "Idaho", "83702"}},
      {"12 Floor 3 Rd", {"12 Rd", "", "", ""}},
      {"9 Lotus Way Apt4B, Reno, NV", {"9 Lotus Way", "Reno", "Nevada", ""}},
      {"9 Elm St #12, Reno, NV", {"9 Elm St", "Reno", "Nevada", ""}},
      {"1200 Grant St Suite 400 Denver CO 80203", {"1200 Grant St", "Denver", "Colorado", "80203"}},
      // Not tidied: white space inside is kept, commas at the ends go.
      {"  123  Main St ,, Denver ,CO,  ", {"123  Main St", "Denver ,CO", "", ""}},
      {"", {"", "", "", ""}},
      // Names are matched in any case; two letters that are no code stay.
      {"9 Oak St, Dover, delaware", {"9 Oak St", "Dover", "Delaware", ""}},
      {"9 Oak St, Toronto, ON", {"9 Oak St", "Toronto, ON", "", ""}},
  };
  for (const auto& c : cases) {
    const UsAddressParts got = split_us_address(c.in);
    EXPECT_EQ(got.street, c.out.street) << c.in;
    EXPECT_EQ(got.city, c.out.city) << c.in;
    EXPECT_EQ(got.state, c.out.state) << c.in;
    EXPECT_EQ(got.zip, c.out.zip) << c.in;
  }
}

TEST(TidyAddressText, WritesAddressesOneWay) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  123  Main St ,, Denver ,CO,  ", "123 Main St, Denver, CO"},
      {",,,", ""},
      {"", ""},
      {"1\xE3\x80\x80"
       "Main\tSt",
       "1 Main St"},  // U+3000 is white space
      {" , a , , b ,", "a, b"},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_address_text(c.in), c.out) << c.in;
}

TEST(UnitPattern, FindsUnitsOnlyWhereTheKeywordEndsItsWord) {
  const struct {
    const char* in;
    const char* unit;  // nullptr: no unit
  } cases[] = {
      {"1 Main St Apt4B", "Apt4B"}, {"1 Main St Apt 4B", "Apt 4B"},
      {"1 Main St #12", "#12"},     {"1 Main St Suite 400", "Suite 400"},
      {"1 Floor 3 Rd", "Floor 3"},  {"1 Main St, Ste. 5", "Ste. 5"},
      {"12 Floral St", nullptr},    {"4 Lotus Rd", nullptr},
      {"8 Roomy Ln", nullptr},
  };
  for (const auto& c : cases) {
    auto match = unit_pattern().search(c.in);
    if (!c.unit) {
      EXPECT_FALSE(match) << c.in;
      continue;
    }
    ASSERT_TRUE(match) << c.in;
    EXPECT_EQ(match->group(c.in, 1), c.unit) << c.in;
  }
}

}  // namespace
}  // namespace zarvo::geo
