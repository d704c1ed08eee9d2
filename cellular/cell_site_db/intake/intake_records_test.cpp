/*
 * Checks the strict readers of intake records against JSON texts, and the plan writer against the
 * plan reader. One test runs a table of faulty values and compares each refusal word for word.
 * Another reads values that leave fields out, carry unknown keys or use the array form, and
 * compares the resulting records. The last writes a plan to JSON, passes it through text and back,
 * then takes one key away to see it refused. The tests share no state, so they can run in any
 * order.
 */
#include "cellular/cell_site_db/intake/intake_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvo::cell_site_db {
namespace {

// Takes raw JSON text, so the table can hold shapes that no record could be written as, such as a
// negative size or a missing key.
json parsed(const char* text) { return json::parse(text); }

// The refusal a reader gives, or "" when it reads the value.
template <auto reader>
std::string refusal_of(const json& value) {
  // The readers return `std::expected` of different record types. Making the reader a template
  // argument gives each instance the same plain signature, so one table can hold pointers to all
  // of them.
  const auto read = reader(value);
  // `error()` may be called only when there is no value, hence the branch. As every case below
  // expects a non-empty text, a value read by mistake comes back as "" and fails its case.
  return read ? std::string() : read.error();
}

// The texts are string literals, which live as long as the program, so bare pointers are enough
// here.
struct RefusalCase {
  std::string (*read)(const json&);
  const char* value;
  const char* refusal;
};

// The wording is compared whole, so a change of punctuation or of a type's name in a refusal fails
// here. The name is the one in the expected text: a cell is refused as `ReturnCell`, though the
// C++ type is `CellSite`.
TEST(IntakeRecords, RefusesWithTheFirstFaultInExactWords) {
  constexpr auto spec = refusal_of<read_list_spec>;
  constexpr auto file = refusal_of<read_planned_file>;
  constexpr auto months = refusal_of<read_return_months>;
  constexpr auto cell = refusal_of<read_return_cell>;
  constexpr auto lists = refusal_of<read_planned_lists>;
  // In a refusal of a short array the number is the zero-based position of the first required
  // field without an element, not always the array's length. Two elements of a ListSpec lack label
  // at position 2, so it says 2. Three elements lack source at position 3, which may be left out,
  // then files at position 4, so it says 4. For an array that is too long the number is its full
  // length, 7 or 8 against 6 fields. Numbers are not converted either: 12.0 is refused as a u64
  // although it is whole.
  const std::vector<RefusalCase> cases = {
      // The command reads a missing key as null.
      {spec, "null", "invalid type: null, expected struct ListSpec"},
      {spec, R"("att")", R"(invalid type: string "att", expected struct ListSpec)"},
      {spec, R"({"carrier":"att","as_of":"2026-03","label":"x","source":null,"files":[]})",
       "invalid type: null, expected a string"},
      {spec, R"({"carrier":"att","as_of":"2026-03","label":"x"})", "missing field `files`"},
      // Among absent fields the declared order decides.
      {spec, R"({"as_of":"2026-03","label":"x"})", "missing field `carrier`"},
      // Keys are read in byte order: as_of before carrier, whatever was written first.
      {spec, R"({"carrier":7,"as_of":3,"label":"x","files":[]})", "invalid type: integer `3`, expected a string"},
      // A faulty known key is met before a missing field is looked for.
      {spec, R"({"label":true})", "invalid type: boolean `true`, expected a string"},
      {spec, R"({"carrier":"att","as_of":"2026-03","label":"x","files":"a.csv"})",
       R"(invalid type: string "a.csv", expected a sequence)"},
      {spec, R"({"carrier":"att","as_of":"2026-03","label":"x","files":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {spec, R"({"carrier":"att","as_of":"2026-03","label":"x","files":[],"copy_originals":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      // Array form: source stands before files and cannot be left off.
      {spec, R"(["att","2026-03","x",["a.csv"]])", "invalid type: sequence, expected a string"},
      {spec, R"(["att","2026-03"])", "invalid length 2, expected struct ListSpec with 6 elements"},
      {spec, R"(["att","2026-03","x"])", "invalid length 4, expected struct ListSpec with 6 elements"},
      {spec, R"(["att","2026-03","x","",["a"],false,1])", "invalid length 7, expected fewer elements in array"},
      {spec, R"(["att","2026-03","x","",["a"],false,1,2])", "invalid length 8, expected fewer elements in array"},
      {file, R"({"path":"a","size":-1,"online_only":false})", "invalid value: integer `-1`, expected u64"},
      {file, R"({"path":"a","size":12.0,"online_only":false})", "invalid type: floating point `12.0`, expected u64"},
      {file, R"({"path":"a","size":1.5,"online_only":false})", "invalid type: floating point `1.5`, expected u64"},
      {file, R"({"path":"a","size":1e2,"online_only":false})", "invalid type: floating point `100.0`, expected u64"},
      {file, R"({"path":"a","size":"12","online_only":false})", R"(invalid type: string "12", expected u64)"},
      {file, R"({"path":"a","size":1,"online_only":0})", "invalid type: integer `0`, expected a boolean"},
      {file, R"(["a",1])", "invalid length 2, expected struct PlannedFile with 3 elements"},
      {file, "[]", "invalid length 0, expected struct PlannedFile with 3 elements"},
      {file, R"({"path":"a\"b","online_only":false})", "missing field `size`"},
      {file, R"({"path":"say \"hi\"\n","size":{},"online_only":false})", "invalid type: map, expected u64"},
      {lists, "{}", "invalid type: map, expected a sequence"},
      {lists, R"([{"carrier":"att"}])", "missing field `as_of`"},
      {months, R"([{"month":"2026-01","cells":[]},{"month":"2026-02"}])", "missing field `cells`"},
      {months, R"([["2026-01",[]]])", "invalid type: sequence, expected u64"},
      {months, R"([["2026-01",3]])", "invalid length 2, expected struct ReturnMonth with 3 elements"},
      // An element's fault is the list's, without saying which element.
      {months, R"([{"month":"2026-01","cells":[{"cell":"1","latitude":"33","longitude":1}]}])",
       R"(invalid type: string "33", expected f64)"},
      {cell, R"({"cell":"1","latitude":1,"longitude":2,"site_name":null})", "invalid type: null, expected a string"},
      {cell, R"({"cell":"1","latitude":1,"longitude":2,"azimuth":"90"})", R"(invalid type: string "90", expected f64)"},
      {cell, R"({"cell":"1","latitude":null,"longitude":2})", "invalid type: null, expected f64"},
      {cell, R"(["1",1])", "invalid length 2, expected struct ReturnCell with 8 elements"},
      {cell, R"(["1",1,2,null,null,"","","nr",0])", "invalid length 9, expected fewer elements in array"},
      {cell, "false", "invalid type: boolean `false`, expected struct ReturnCell"},
  };
  // EXPECT rather than ASSERT, so one wrong wording does not hide the cases after it. The JSON
  // text is printed to tell which case failed.
  for (const auto& c : cases) EXPECT_EQ(c.read(parsed(c.value)), c.refusal) << c.value;
}

// Leaving a field out differs from giving null: an absent source reads as empty, while the table
// above refuses a null one. A null azimuth, by contrast, reads as no azimuth.
TEST(IntakeRecords, LeftOutFieldsTakeTheirDefaultsAndUnknownKeysAreIgnored) {
  // The one record that all four texts below must give: whole object, keys in another order with a
  // stray one, a key differing only in case, and an array without its sixth element. `Carrier`
  // holds 7, which would be refused if keys were matched without regard to case.
  const ListSpec window_spec{"att", "2026-03", "ATT March", "", {"/lists/att.csv"}, false};
  // An unknown key is passed over whatever it holds, even a value no field could take.
  for (const char* text :
       {R"({"carrier":"att","as_of":"2026-03","label":"ATT March","files":["/lists/att.csv"]})",
        R"({"note":{"x":[null]},"files":["/lists/att.csv"],"label":"ATT March","as_of":"2026-03","carrier":"att"})",
        R"({"Carrier":7,"carrier":"att","as_of":"2026-03","label":"ATT March","files":["/lists/att.csv"]})",
        R"(["att","2026-03","ATT March","",["/lists/att.csv"]])"}) {
    const auto spec = read_list_spec(parsed(text));
    // ASSERT leaves the test on a refusal, since the next line dereferences the result. The
    // `error()` in the message is evaluated only when the check fails.
    ASSERT_TRUE(spec) << text << ": " << spec.error();
    EXPECT_EQ(*spec, window_spec) << text;
  }
  // Texts are taken as they stand, untrimmed.
  const auto full = read_list_spec(parsed(R"(["att "," 2026-03","","/a/2026-03",[],true])"));
  // Here all six array elements are given, with an empty label and no files: the reader checks
  // types, not whether a text is filled or looks like a date.
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, (ListSpec{"att ", " 2026-03", "", "/a/2026-03", {}, true}));

  // One list mixes both forms: the first cell is an object, the second an array that stops after
  // its three required elements. The month itself leaves out records.
  const auto months = read_return_months(parsed(R"([{"month":"2026-01","cells":[
      {"cell":"310260-1","latitude":33,"longitude":-117.25,"azimuth":null,"beamwidth":65},
      ["42",1.5,2]]}])"));
  ASSERT_TRUE(months) << months.error();
  // Must hold before `front()` is called, which is undefined on an empty vector.
  ASSERT_EQ(months->size(), 1u);
  EXPECT_EQ(months->front().records, 0u);
  // Whole numbers are accepted for floating point fields, so 33 becomes 33.0 and 65 becomes 65.0.
  // Azimuth is not named in either expected cell, as null and left out must both give none.
  EXPECT_EQ(months->front().cells, (std::vector<cellular::CellSite>{
                                       {.cell = "310260-1", .latitude = 33.0, .longitude = -117.25, .beamwidth = 65.0},
                                       {.cell = "42", .latitude = 1.5, .longitude = 2.0}}));
  // An empty array is a valid list of nothing, not a refusal. `value()` throws if the reader
  // refuses, which fails the test without a separate check.
  EXPECT_EQ(read_return_months(parsed("[]")).value(), std::vector<ReturnMonth>{});
  EXPECT_EQ(read_planned_lists(parsed("[]")).value(), std::vector<PlannedList>{});
  // The largest u64 reads whole.
  EXPECT_EQ(read_planned_file(parsed(R"(["a",18446744073709551615,true])"))->size, 18446744073709551615u);
}

// Covers the trip a plan makes to the archive window and back, where a field lost or altered on
// the way would change what gets added.
TEST(IntakeRecords, APlanWrittenReadsBackEqualAndNeedsEveryField) {
  // Values picked to strain the trip: 18446744073709551615 is the largest u64 and would be rounded
  // if it passed through a double, and the second path holds quotes and a backslash that the text
  // must escape. The online total of 7 does not match the online file's size, so the trip also
  // shows that totals are carried as given, not worked out again.
  const PlannedList plan{"tmobile",
                         "2026-03-15",
                         "T-Mobile 2026-03-15 Nationwide",
                         "/archive/T-Mobile/2026-03-15 Nationwide",
                         {{"/archive/T-Mobile/2026-03-15 Nationwide/Sites.zip", 18446744073709551615u, true},
                          {"/archive/T-Mobile/2026-03-15 Nationwide/\"odd\"\\name.csv", 0, false}},
                         {{"Sites.csv", "another copy of Sites.zip"}},
                         18446744073709551615u,
                         7,
                         true};
  const json written = to_json(plan);
  // Every key, and no other.
  std::vector<std::string> keys;
  // Iteration gives the keys in byte order, not in the order the struct declares them, so the
  // expected names are sorted. A field added to the plan's JSON has to be added here too.
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"as_of", "bytes", "carrier", "files", "folder", "in_database", "label",
                                            "online_bytes", "skipped"}));
  // Compared as parsed values, so spacing in the expected text has no bearing on the result.
  EXPECT_EQ(written["files"][0],
            json::parse(R"({"online_only":true,"path":"/archive/T-Mobile/2026-03-15 Nationwide/Sites.zip",)"
                        R"("size":18446744073709551615})"));
  EXPECT_EQ(written["skipped"][0], json::parse(R"({"path":"Sites.csv","reason":"another copy of Sites.zip"})"));

  // Through the text, as the window sends it back.
  const auto back = read_planned_lists(json::parse(json_text(json::array({written}))));
  // Guards the dereference below and shows the refusal if the written form cannot be read.
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, std::vector<PlannedList>{plan});

  // Works on a copy because `written` is const. The removed field has a default of false in the
  // struct, yet the reader must refuse its absence instead of falling back on it.
  json without = written;
  without.erase("in_database");
  EXPECT_EQ(read_planned_list(without).error(), "missing field `in_database`");
}

}  // namespace
}  // namespace zarvo::cell_site_db
