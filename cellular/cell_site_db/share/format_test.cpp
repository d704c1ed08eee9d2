/*
 * Pins the export format down from both sides: what the writers append is compared with exact
 * expected text, and the readers are given whole lines and must take or refuse each. Helpers build
 * header lines around one spliced piece, so a refusal can be traced to that piece rather than to
 * the rest of the line. Most reader checks are tables pairing a line with its expected verdict,
 * and round trips compare whole records with their defaulted equality. The tests share no state;
 * each makes its own strings and records.
 */
#include "cellular/cell_site_db/share/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace zarvo::cell_site_db {
namespace {

// Starts from an empty string, because append_share_number adds to whatever `out` already holds.
std::string number_text(double value) {
  std::string out;
  append_share_number(out, value);
  return out;
}

TEST(ShareNumbers, PlainBetweenTheBoundsAndScientificOutside) {
  const double inf = std::numeric_limits<double>::infinity();
  // The cases sit close to both switches of form: 1e-5 is still plain while 9.99e-6 is not, and
  // 9999999999999998.0 is the last double below 1e16, where neighbours are 2 apart. The values
  // that are not finite must all give null, whatever their sign.
  const std::pair<double, const char*> cases[] = {
      {40.0, "40.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-73.9857, "-73.9857"},
      {0.1, "0.1"},
      {1e-5, "0.00001"},
      {0.000123, "0.000123"},
      {9.99e-6, "9.99e-6"},
      {1e-7, "1e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e20, "1.5e+20"},
      {-2.5e-300, "-2.5e-300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {inf, "null"},
      {-inf, "null"},
      {std::nan(""), "null"},
  };
  // `number_text` returns a std::string, so this compares characters; two `const char*` would be
  // compared as pointers.
  for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << value;
}

TEST(ShareNumbers, EveryFiniteDoubleReadsBackAsItself) {
  // The fixed seed gives the same 20000 bit patterns on every run, so a failure can be repeated.
  std::mt19937_64 bits(7);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, not random values, spread the cases about evenly over the exponents, so tiny
    // and huge magnitudes come up as often as ordinary ones.
    std::uint64_t raw = bits();
    double value;
    std::memcpy(&value, &raw, sizeof value);
    // Patterns with all exponent bits set, about 1 in 2048, are infinities and NaNs; they are
    // written as null and have no number to read back.
    if (!std::isfinite(value)) continue;
    const std::string text = number_text(value);
    const double back = std::strtod(text.c_str(), nullptr);
    // Compares the bytes because `==` holds for 0.0 and -0.0 and would let a lost sign through.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

TEST(ShareText, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  std::string out;
  // The length is given because the text holds a NUL, where a plain C string would end: 19 bytes
  // up to and including the `z`. 0x7f and the two bytes of the accented letter must come out
  // unescaped.
  append_share_text(out, std::string("q\"b\\ \b\t\n\f\r\x01\x1f\x7f \xC3\xA9 \0z", 19));
  EXPECT_EQ(out, std::string("\"q\\\"b\\\\ \\b\\t\\n\\f\\r\\u0001\\u001f\x7f \xC3\xA9 \\u0000z\""));
}

// A header with one list and one file, used both to write and to compare with what is read back.
// The keys in `techs` are given out of order ("nr" before "lte", "b" before "a") so that the
// expected text shows them sorted, at the inner level too.
ShareHeader sample_header() {
  ShareHeader header;
  header.hash = "2";
  header.exported_at = "2026-03-04T10:11:12.5+00:00";
  header.lists.push_back(
      {.carrier = "att",
       .as_of = "2026-03",
       .label = "March \"West\"",
       .list_date = "",
       .date_differs = true,
       .rows = 12,
       .cells = -3,
       .skipped = 0,
       .techs = json::parse(R"({"nr":2,"lte":{"b":1e-7,"a":[40.0,null]}})"),
       .note = "",
       .fingerprint = "f1",
       .files = {{.name = "West.csv", .member = "", .sha256 = "ab", .size = 9, .rows = 12, .cells = 4}}});
  return header;
}

TEST(ShareRecords, WriteTheirKeysInTheFormatsOrderAndReadBack) {
  std::string line;
  write_share_header(line, sample_header());
  EXPECT_EQ(
      line,
      R"({"format":"zarvo-cell-site-lists","version":1,"hash":"2","exported_at":"2026-03-04T10:11:12.5+00:00",)"
      R"("lists":[{"carrier":"att","as_of":"2026-03","label":"March \"West\"","list_date":"","date_differs":true,)"
      R"("rows":12,"cells":-3,"skipped":0,"techs":{"lte":{"a":[40.0,null],"b":1e-7},"nr":2},"note":"",)"
      R"("fingerprint":"f1","files":[{"name":"West.csv","member":"","sha256":"ab","size":9,"rows":12,"cells":4}]}]})"
      "\n");
  ShareHeader back;
  ASSERT_TRUE(read_share_header_line(std::string_view(line).substr(0, line.size() - 1), back));
  EXPECT_EQ(back, sample_header());

  // Whole numbers in floating columns must still gain a decimal (40 gives "40.0"), while `h` is a
  // plain integer and an absent azimuth is null. The list positions 1, 0 keep their order and are
  // not sorted.
  const SharedCell cell{.carrier = "att",
                        .site = {.cell = "310410-1-2",
                                 .tech = "lte",
                                 .latitude = 40,
                                 .longitude = -73.5,
                                 .azimuth = std::nullopt,
                                 .beamwidth = 65,
                                 .site_id = "S\t1",
                                 .site_name = "",
                                 .address = "",
                                 .sector = "2"},
                        .h = -9'000'000'000'000'000'000,
                        .lists = {1, 0}};
  // The writers append, so without this the header line would still stand before the place.
  line.clear();
  write_shared_cell(line, cell);
  EXPECT_EQ(
      line,
      "[\"att\",\"310410-1-2\",\"lte\",40.0,-73.5,null,65.0,\"S\\t1\",\"\",\"\",\"2\",-9000000000000000000,[1,0]]\n");
  SharedCell read;
  // Passed with its line feed still on, which the reader takes as white space after the value.
  ASSERT_TRUE(read_shared_cell_line(line, read));
  EXPECT_EQ(read, cell);

  line.clear();
  write_share_end(line, {.end = 450000});
  EXPECT_EQ(line, "{\"end\":450000}\n");
}

// A good list object with `techs` spliced in as raw JSON. `extra` lands just before "files", so
// when not empty it must end with its own comma, as in `"rows":1,`.
std::string list_object(std::string_view techs = "{}", std::string_view extra = "") {
  return std::string(R"({"carrier":"att","as_of":"2026-03-04","label":"L","list_date":"","date_differs":false,)") +
         R"("rows":1,"cells":1,"skipped":0,"techs":)" + std::string(techs) + R"(,"note":"","fingerprint":"f",)" +
         std::string(extra) + R"("files":[]})";
}

// Wraps list texts in a header. Here `extra` follows the version directly and so must begin with
// its comma, the reverse of list_object; `version` is raw text, which lets a case put a string or
// a fraction there.
std::string header_with(std::string_view lists, std::string_view version = "1", std::string_view extra = "") {
  return std::string(R"({"format":"zarvo-cell-site-lists","version":)") + std::string(version) + std::string(extra) +
         R"(,"hash":"2","exported_at":"t","lists":[)" + std::string(lists) + "]}";
}

// Empty arrays inside one another: 2 gives "[[]]", so the result nests exactly `depth` levels.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ShareRecords, HeaderLinesAreReadStrictly) {
  const std::string list = list_object();
  // The same kind of record in array form: twelve values in field order without keys, each file in
  // turn an array of six. The cases below with eleven or thirteen values must be refused.
  const std::string list_array = R"(["att","2026-03","L","",false,1,1,0,null,"","f",[["a.csv","","x",1,1,1]]])";
  // At the depth limit, 3 levels plus 124 make the 127 of kShareDepth and pass, while 125 makes
  // 128 and is refused. Version 4294967296 is one more than its 32 bits hold.
  const std::pair<std::string, bool> cases[] = {
      {header_with(list), true},
      {" \t" + header_with(list) + " \r", true},
      {header_with(list) + " x", false},
      {header_with(list_array), true},
      {header_with(R"(["att","2026-03","L","",false,1,1,0,null,"","f"])"), false},
      {header_with(R"(["att","2026-03","L","",false,1,1,0,null,"","f",[],1])"), false},
      {R"(["zarvo-cell-site-lists",1,"2","t",[]])", true},
      {R"(["zarvo-cell-site-lists",1,"2","t"])", false},
      {header_with(list, "2"), true},  // another version reads; its caller refuses it
      {header_with(list, "-1"), false},
      {header_with(list, "1.5"), false},
      {header_with(list, "\"1\""), false},
      {header_with(list, "4294967296"), false},
      {header_with(list, "1", R"(,"version":1)"), false},
      // A key the format does not list is passed over whatever it holds,
      // however deep; given twice it still refuses the record.
      {header_with(list, "1", R"(,"later":{"a":)" + nested(400) + "}"), true},
      {header_with(list, "1", R"(,"later":1,"later":2)"), false},
      {header_with(list_object("{}", R"("later":null,)")), true},
      {header_with(list_object(R"({"lte":1,"lte":2})")), false},
      {header_with(list_object("null")), true},
      {header_with(list_object("[1,\"x\",2.5]")), true},
      // The header, its lists array and the list are three levels.
      {header_with(list_object(nested(124))), true},
      {header_with(list_object(nested(125))), false},
      {header_with(R"({"carrier":"att"})"), false},
      {header_with(list_object("{}", R"("rows":1,)")), false},
      {header_with(std::string(list).replace(list.find("\"rows\":1"), 8, "\"rows\":10.0")), false},
      {header_with(std::string(list).replace(list.find("\"label\":\"L\""), 11, "\"label\":null")), false},
      {header_with(std::string(list).replace(list.find("false"), 5, "0")), false},
      {header_with(list) + "\xFF", false},
      {"\"zarvo-cell-site-lists\"", false},
      {"", false},
  };
  // Each case gets a fresh header, and the message is cut to 300 characters because the nested
  // lines run to hundreds of brackets.
  for (const auto& [line, accepted] : cases) {
    ShareHeader header;
    EXPECT_EQ(read_share_header_line(line, header), accepted) << line.substr(0, 300);
  }
  ShareHeader header;
  ASSERT_TRUE(read_share_header_line(header_with(list_array), header));
  ASSERT_EQ(header.lists.size(), 1u);
  // A null in `techs` is a value of its own and must not turn back into the field's default empty
  // object.
  EXPECT_EQ(header.lists[0].techs, json(nullptr));
  EXPECT_EQ(header.lists[0].files, (std::vector<SharedFile>{{"a.csv", "", "x", 1, 1, 1}}));
}

TEST(ShareRecords, PlaceLinesTakeThirteenValuesOfTheirTypes) {
  const std::string good = R"(["att","1","lte",40,-73.5,null,null,"","","","",-5,[0,2]])";
  // Replaces one column of the good line, counted from 0: 3 is the latitude, 5 the azimuth, 7 the
  // site_id, 11 `h` and 12 the lists. `value` must itself be valid JSON, since it is parsed before
  // it is put in.
  const auto with = [&](std::size_t index, std::string_view value) {
    json line = json::parse(good);
    line[index] = json::parse(value);
    return line.dump();
  };
  // The integer limits are tried on both sides: `h` takes 9223372036854775807 but not one more,
  // and a list position takes 4294967295 but not 4294967296. An integer column refuses 1.0, though
  // a floating one takes a bare 40.
  const std::pair<std::string, bool> cases[] = {
      {good, true},
      {good + "\r", true},
      {R"(["att","1","lte",40,-73.5,null,null,"","","","",-5,[]])", true},
      {R"(["att","1","lte",40,-73.5,null,null,"","","","",-5])", false},
      {R"(["att","1","lte",40,-73.5,null,null,"","","","",-5,[],0])", false},
      {R"({"carrier":"att"})", false},
      {with(3, "null"), false},
      {with(7, "null"), false},
      {with(5, "12.5"), true},
      {with(11, "9223372036854775807"), true},
      {with(11, "9223372036854775808"), false},
      {with(11, "1.0"), false},
      {with(12, "[4294967295]"), true},
      {with(12, "[4294967296]"), false},
      {with(12, "[-1]"), false},
      {with(12, "[1.0]"), false},
      {with(12, "[[0]]"), false},
      {with(12, "null"), false},
      {with(0, "1"), false},
      {"[" + good + "]", false},
      {good + good, false},
  };
  for (const auto& [line, accepted] : cases) {
    SharedCell cell;
    EXPECT_EQ(read_shared_cell_line(line, cell), accepted) << line;
  }
  SharedCell cell;
  ASSERT_TRUE(read_shared_cell_line(good, cell));
  EXPECT_EQ(cell.site.latitude, 40.0);
  EXPECT_EQ(cell.lists, (std::vector<std::uint32_t>{0, 2}));
  // The record is reused: a second line leaves nothing of the first.
  ASSERT_TRUE(read_shared_cell_line(with(12, "[]"), cell));
  // The first line left 0 and 2 in `lists`; a reader that only appended would still hold them
  // here.
  EXPECT_TRUE(cell.lists.empty());
}

TEST(ShareRecords, EndLinesInEitherForm) {
  // No value means the line must be refused. An unknown key is passed over in the object form, but
  // the array form has no room for a second element.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {R"({"end":3})", 3},
      {"[3]", 3},
      {R"({"end":3,"more":[1]})", 3},
      {R"({"end":-1})", std::nullopt},
      {R"({"end":3.0})", std::nullopt},
      {R"({"end":3,"end":3})", std::nullopt},
      {"{}", std::nullopt},
      {"[3,4]", std::nullopt},
  };
  for (const auto& [line, end] : cases) {
    ShareEnd read;
    const bool ok = read_share_end_line(line, read);
    EXPECT_EQ(ok, end.has_value()) << line;
    // EXPECT_EQ does not stop the test on a mismatch, so `end` is checked again before it is
    // dereferenced.
    if (ok && end) EXPECT_EQ(read.end, *end) << line;
  }
}

TEST(ShareRecords, AListNeedsADateACarrierAndAFingerprint) {
  // Each refused case breaks one condition only. 2026 is not a leap year, so its 29 February is no
  // day, though the text has the right shape; a month alone is enough.
  const std::pair<SharedList, bool> cases[] = {
      {{.carrier = "att", .as_of = "2026-03", .fingerprint = "f"}, true},
      {{.carrier = "att", .as_of = "2026-02-29", .fingerprint = "f"}, false},
      {{.carrier = " \t", .as_of = "2026-03", .fingerprint = "f"}, false},
      {{.carrier = "att", .as_of = "2026-03", .fingerprint = ""}, false},
  };
  for (const auto& [list, valid] : cases) EXPECT_EQ(is_valid_shared_list(list), valid) << list.as_of;
}

}  // namespace
}  // namespace zarvo::cell_site_db
