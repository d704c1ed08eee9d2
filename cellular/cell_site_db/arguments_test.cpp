/*
 * Checks the argument readers on parsed JSON, mostly at the edges: numbers at the limits of 64
 * bits, floating-point values, numbers written as text, and missing members. The typed record
 * reader is exercised with read_list_spec as its decoder.
 */
#include "cellular/cell_site_db/arguments.hpp"

#include <gtest/gtest.h>

#include "cellular/cell_site_db/intake/intake_records.hpp"

namespace zarvo::cell_site_db {
namespace {

// The same number can fit one list and not the other: 18446744073709551615 is the largest unsigned
// 64-bit value, so it is dropped from ids but kept in chosen. 1.0 is dropped although it is whole,
// because it parses as floating point.
TEST(CellSiteArguments, ListsKeepOnlyTheirKindOfElement) {
  const json args = json::parse(R"({
    "ids": [3, "4", 5.5, -2, 18446744073709551615, 9223372036854775807, null],
    "chosen": [0, -1, 2, "3", 18446744073709551615, 1.0],
    "paths": ["a", 1, ["b"], "c"],
    "text": "3"
  })");
  EXPECT_EQ(read_integer_list(args, "ids"), (std::vector<std::int64_t>{3, -2, 9223372036854775807}));
  EXPECT_EQ(read_position_list(args, "chosen"), (std::vector<std::uint64_t>{0, 2, 18446744073709551615u}));
  EXPECT_EQ(read_text_list(args, "paths"), (std::vector<std::string>{"a", "c"}));
  for (const char* key : {"text", "missing"}) {
    EXPECT_TRUE(read_integer_list(args, key).empty()) << key;
    EXPECT_TRUE(read_position_list(args, key).empty()) << key;
    EXPECT_TRUE(read_text_list(args, key).empty()) << key;
  }
  // Arguments that are themselves an array have no members, so the lookup gives null and the list
  // is empty.
  EXPECT_TRUE(read_text_list(json::array({"x"}), "paths").empty());
}

// The two readers part ways on bad input: an id is refused, a job falls back to 0.
// 9223372036854775808 is one past the signed maximum, so it fails as an id, while a job may go up
// to the unsigned maximum.
TEST(CellSiteArguments, ListIdAndJobNumber) {
  struct Case {
    const char* args;
    std::optional<std::int64_t> id;
    std::uint64_t job;
  } cases[] = {
      {R"({"id": 7, "job": 7})", 7, 7},
      {R"({"id": -1, "job": -1})", -1, 0},
      {R"({"id": 7.0, "job": 7.0})", std::nullopt, 0},
      {R"({"id": "7", "job": "7"})", std::nullopt, 0},
      {R"({"id": 9223372036854775808, "job": 18446744073709551615})", std::nullopt, 18446744073709551615u},
      {R"({})", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const json args = json::parse(c.args);
    const auto id = read_list_id(args);
    if (c.id)
      EXPECT_EQ(id, *c.id) << c.args;
    else
      EXPECT_EQ(id, std::unexpected(std::string("Which list?"))) << c.args;
    EXPECT_EQ(read_job_number(args), c.job) << c.args;
  }
}

// Four of the thirteen elements survive, in their given order. "12 " fails on its trailing blank,
// "+" and "-" have no digits, and the twenty nines overflow. Elements 3 and 7 have good ids but no
// cells array.
TEST(CellSiteArguments, LocateEntriesNeedANumberAndCells) {
  const json args = json::parse(R"({"lists": [
    {"id": "12", "cells": ["310", 4]},
    {"id": "12 ", "cells": []},
    {"id": 3},
    {"id": "-", "cells": []},
    {"id": "+-4", "cells": []},
    {"id": "+", "cells": []},
    {"id": "-5", "cells": []},
    {"id": "+6", "cells": ["a"]},
    {"id": 7, "cells": "a"},
    {"id": 8.5, "cells": []},
    {"id": "99999999999999999999", "cells": []},
    "9",
    {"id": -9, "cells": []}
  ]})");
  EXPECT_EQ(read_locate_entries(args, "lists"),
            (std::vector<LocateEntry>{{12, {"310"}}, {-5, {}}, {6, {"a"}}, {-9, {}}}));
}

TEST(CellSiteArguments, TypedRecordsNameWhatDidNotFit) {
  const char* refusal = "The list to add was not understood: {}";
  const auto read = [&](const char* args) {
    // The parsed JSON is a temporary that lasts until the end of this statement, which is enough
    // because the record is returned by value.
    return read_typed_record(json::parse(args), "spec", read_list_spec, refusal);
  };
  const auto missing = read("{}");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("The list to add was not understood: ")) << missing.error();
  // A missing spec reaches the decoder as null, and its complaint is placed into the refusal.
  EXPECT_NE(missing.error().find("null"), std::string::npos) << missing.error();

  const auto no_label = read(R"({"spec": {"carrier": "att", "as_of": "2024-06", "files": []}})");
  ASSERT_FALSE(no_label);
  EXPECT_NE(no_label.error().find("label"), std::string::npos) << no_label.error();

  // The unknown key "x" does not stop the record from being read.
  const auto spec =
      read(R"({"spec": {"carrier": "att", "as_of": "2024-06", "label": "June", "files": ["a.csv"], "x": 1}})");
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->label, "June");
  EXPECT_EQ(spec->files, std::vector<std::string>{"a.csv"});
}

}  // namespace
}  // namespace zarvo::cell_site_db
