/*
 * Checks how a JSON text becomes a Search: which defaults absent members take, that the object and
 * array forms agree, and what the error says about a faulty request. Both tests pass their texts
 * through parsed() and then read_search(), so a text must be well-formed JSON even when the
 * request it holds is wrong. No store is opened. Fault texts are compared in full, so new wording
 * in the reader has to be matched here.
 */
#include <gtest/gtest.h>

#include "cellular/tower_dump/search_request.hpp"

namespace zarvo::tower_dump {
namespace {

// A text that does not parse is recorded as a failure without ending the test, and an empty json
// value is returned so that the caller never dereferences a failed result.
json parsed(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json();
}

TEST(TowerDumpSearchRequest, ObjectsAndArraysReadWithTheirDefaults) {
  for (const char* text : {R"({"store": "s.sqlite", "locations": []})", R"(["s.sqlite", []])",
                           // Null optional members are absent; unknown ones are skipped whatever they hold.
                           R"({"store": "s.sqlite", "locations": [], "device": null, "query": null, "ways": null,
                               "extra": {"min_locations": -1}})"}) {
    auto search = read_search(parsed(text));
    // Ends the test on an error, because the checks below read through the result.
    ASSERT_TRUE(search) << text << ": " << search.error();
    EXPECT_EQ(search->store, "s.sqlite");
    EXPECT_TRUE(search->locations.empty());
    EXPECT_EQ(search->min_locations, 2u);
    EXPECT_FALSE(search->facing_only || search->all_records);
    EXPECT_TRUE(search->required.empty() && search->precision_off.empty());
    EXPECT_FALSE(search->device || search->query || search->ways) << text;
  }

  // The numbers sit at the limits of their types: 18446744073709551615 is 2^64 - 1, which a double
  // would round up to 2^64, and -9223372036854775808 is INT64_MIN. The first place is an array of
  // seven elements, so its cells take their default; the second is an object whose cells come in
  // both forms.
  auto full = read_search(parsed(R"({
    "store": "s", "min_locations": 18446744073709551615, "ways": [], "facing_only": true, "all_records": true,
    "device": "555", "query": "(555) 1", "required": ["A"], "precision_off": {"att": ["High", "10 m"]},
    "locations": [
      ["A", 40, -74.5, 100, "2024-01", "2024-02", [-9223372036854775808, 3]],
      {"id": "B", "latitude": 1, "longitude": 2, "radius_m": 3.5, "from_utc": "a", "to_utc": "b", "sections": [],
       "note": [1, 2], "cells": {"att:1": [12.5, 45.0, null, null], "att:2": {"latitude": 1, "longitude": 2,
       "azimuth": 90, "beamwidth": 60, "colour": "red"}}}]})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->min_locations, 18446744073709551615u);
  // An empty list must stay distinct from an absent one: it allows no way at all, whereas the null
  // above left the member unset.
  ASSERT_TRUE(full->ways);
  EXPECT_TRUE(full->ways->empty());
  EXPECT_EQ(*full->device, "555");
  EXPECT_EQ(*full->query, "(555) 1");
  EXPECT_EQ(full->precision_off.at("att"), (std::vector<std::string>{"High", "10 m"}));
  ASSERT_EQ(full->locations.size(), 2u);
  EXPECT_EQ(full->locations[0].sections, (std::vector<std::int64_t>{INT64_MIN, 3}));
  EXPECT_EQ(full->locations[0].longitude, -74.5);
  const Place& b = full->locations[1];
  EXPECT_EQ(b.radius_m, 3.5);
  const cellular::CellSite& round = b.cells.at("att:1");
  EXPECT_EQ(round.latitude, 12.5);
  EXPECT_FALSE(round.azimuth || round.beamwidth);
  EXPECT_EQ(b.cells.at("att:2").azimuth, 90);
  EXPECT_EQ(b.cells.at("att:2").beamwidth, 60);
}

TEST(TowerDumpSearchRequest, TheFirstFaultIsDescribed) {
  struct Case {
    const char* text;
    const char* fault;
  };
  // The request with a bad `all_records` also lacks `store`, yet the bad value is what gets
  // reported. Absent members are named in member order, not byte order, so {} reports `store`
  // although `locations` sorts first. 9223372036854775808 is one above INT64_MAX but still a whole
  // number, hence out of range, while 1e3 is read as a floating-point number and printed as
  // 1000.0.
  const Case cases[] = {
      {"{}", "`store` is missing"},
      {R"({"store": "s"})", "`locations` is missing"},
      // Names are examined in byte order: "all_records" before "locations".
      {R"({"locations": 5, "all_records": "x"})", "`all_records` must be true or false, not the string \"x\""},
      {R"({"store": "s", "locations": [], "min_locations": -1})", "`min_locations` is out of range: -1"},
      {R"({"store": "s", "locations": [], "min_locations": 2.0})",
       "`min_locations` must be a whole number from 0 to 18446744073709551615, not the number 2.0 (not an integer)"},
      {R"({"store": "s", "locations": [], "min_locations": 1e3})",
       "`min_locations` must be a whole number from 0 to 18446744073709551615, not the number 1000.0 (not an integer)"},
      {R"({"store": "s", "locations": [], "min_locations": "2"})",
       "`min_locations` must be a whole number from 0 to 18446744073709551615, not the string \"2\""},
      {R"({"store": "s", "locations": [], "facing_only": null})", "`facing_only` must be true or false, not null"},
      {R"({"store": "s", "locations": [], "precision_off": null})", "`precision_off` must be an object, not null"},
      {R"({"store": "s", "locations": [], "precision_off": {"att": "High"}})",
       "`precision_off[\"att\"]` must be an array, not the string \"High\""},
      {R"({"store": "s", "locations": [], "ways": "arc"})", "`ways` must be an array or null, not the string \"arc\""},
      {R"({"store": 5, "locations": []})", "`store` must be a text, not the integer 5"},
      {R"({"store": "s", "locations": [["A", "40", 1, 1, "a", "b", []]]})",
       "`locations[0].latitude` must be a number, not the string \"40\""},
      {R"({"store": "s", "locations": [["A", 1, 1, 1, "a", "b", [3, 4.5]]]})",
       "`locations[0].sections[1]` must be a whole number from -9223372036854775808 to 9223372036854775807, not the "
       "number 4.5 (not an integer)"},
      {R"({"store": "s", "locations": [["A", 1, 1, 1, "a", "b", [9223372036854775808]]]})",
       "`locations[0].sections[0]` is out of range: 9223372036854775808"},
      {R"({"store": "s", "locations": [["A", 1, 1, 1, "a", "b"]]})",
       "`locations[0]` has 6 elements, but a place has 8 members"},
      {R"({"store": "s", "locations": [{"id": "A"}]})", "`locations[0].latitude` is missing"},
      {R"({"store": "s", "locations": [["A", 1, 1, 1, "a", "b", [], {"c": [12.5, 45.0]}]]})",
       "`locations[0].cells[\"c\"]` has 2 elements, but a cell position has 4 members"},
      {R"({"store": "s", "locations": [["A", 1, 1, 1, "a", "b", [], {"c": [1, 2, "north", null]}]]})",
       "`locations[0].cells[\"c\"].azimuth` must be a number or null, not the string \"north\""},
      {R"(["s"])", "the request has 1 element, but a search has 10 members"},
      {R"(["s", [], false, 2, [], null, null, false, null, {}, 0])",
       "the request has 11 elements, but a search has 10 members"},
      {R"("s")", "the request must be a search given as an object or an array, not the string \"s\""},
      {"null", "the request must be a search given as an object or an array, not null"},
  };
  for (const Case& c : cases) {
    auto search = read_search(parsed(c.text));
    // error() may only be called when there is no value, so a request that is wrongly accepted has
    // to end the test here.
    ASSERT_FALSE(search) << c.text;
    EXPECT_EQ(search.error(), c.fault) << c.text;
  }
}

}  // namespace
}  // namespace zarvo::tower_dump
