/*
 * Runs whole tower-dump searches against small SQLite stores and checks the JSON answers. A test
 * fills a store in a fresh directory, closes its connection, builds the request from place() and
 * extra members, and sends it through answer(), or through search() when a failure is expected.
 * Both go through read_search(), so the tests cover the path from request text to result. Without
 * a device the answer counts and summarises devices over the places; with one it lists that
 * device's records.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cellular/tower_dump/search.hpp"
#include "cellular/tower_dump/search_request.hpp"
#include "cellular/tower_dump/test_stores.hpp"

namespace zarvo::tower_dump {
namespace {

namespace fs = std::filesystem;
using stores::testing::fresh_dir;
using testing::exec;

// A place at 0, 0 of radius 100 m in March 2024, as request JSON.
std::string place(const char* id, const char* sections, const char* from = "2024-03-01T00:00:00Z",
                  const char* to = "2024-03-31T00:00:00Z", const char* cells = "{}") {
  // Doubled braces are fmt's escape for literal ones. The sections and cells arguments are
  // inserted as they stand, so they must already be JSON, such as "[1, 2]".
  return fmt::format(R"({{"id": "{}", "latitude": 0, "longitude": 0, "radius_m": 100, "from_utc": "{}",
                          "to_utc": "{}", "sections": {}, "cells": {}}})",
                     id, from, to, sections, cells);
}

// Places are joined by commas inside the locations array. The extra members land right after that
// array, so a non-empty text has to start with its own comma. A fault found while reading the
// request is prefixed with "request: ", which tells it apart from an error of the search itself.
std::expected<json, std::string> search(const fs::path& store, const std::string& places, const char* more = "") {
  // Going through json quotes and escapes the path, so a backslash or a quote in it cannot break
  // the request text.
  auto request =
      parse_json(fmt::format(R"({{"store": {}, "locations": [{}]{}}})", json_text(json(store.string())), places, more));
  EXPECT_TRUE(request);
  auto read = read_search(*request);
  if (!read) return std::unexpected("request: " + read.error());
  return search_tower_dump(*read);
}

// For searches that should succeed. The error is only read when the expectation fails, since the
// streamed message is not evaluated otherwise; the test then goes on with an empty json value.
json answer(const fs::path& store, const std::string& places, const char* more = "") {
  auto found = search(store, places, more);
  EXPECT_TRUE(found) << found.error();
  return found ? *found : json();
}

// Keeps the order of the answer, so comparing the result checks the ranking as well as the
// membership.
std::vector<std::string> listed_devices(const json& answer) {
  std::vector<std::string> devices;
  for (const auto& summary : answer.at("devices")) devices.push_back(summary.at("device").get<std::string>());
  return devices;
}

// A text as an SQL literal.
std::string sql_text(std::string_view text) {
  // Doubling a single quote is SQL's escape for it: it's becomes 'it''s'.
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Tower records: (id, section, device, at_utc).
void tower_records(stores::sqlite::Connection& db, const char* values) {
  // SQLite names the columns of a bare VALUES list column1, column2 and so on, which lets the
  // constant fields be filled in around the four that vary. The records all point at file 1.
  exec(db, fmt::format("INSERT INTO records (id, section_id, file_id, device, device_from, kind, carrier, at_utc) "
                       "SELECT column1, column2, 1, column3, 'number', 'tower', 'att', column4 FROM (VALUES {})",
                       values));
}

TEST(TowerDumpSearch, TheAreaAnswerCountsFiltersAndOrdersDevices) {
  const fs::path path = fresh_dir("area") / "s.sqlite";
  {
    // The inner block destroys the connection before the search opens the same file.
    auto db = testing::schema_store(path);
    exec(db, "INSERT INTO files VALUES (1, 'dump.csv');");
    tower_records(db,
                  // Two hits at A, one at B: more hits, so listed first.
                  "(1, 1, '5551234', '2024-03-01T10:00:00Z'), (2, 1, '5551234', '2024-03-02T10:00:00Z'),"
                  "(3, 2, '5551234', '2024-03-03T10:00:00Z'),"
                  // Equal places and hits: by key, a prefix first.
                  "(4, 1, '778', '2024-03-01T10:00:00Z'), (5, 2, '778', '2024-03-01T10:00:00Z'),"
                  "(6, 2, '77', '2024-03-31T00:00:00Z'), (7, 1, '77', '2024-03-01T10:00:00Z'),"
                  // One place only; outside the window; no device.
                  "(8, 1, '999', '2024-03-05T10:00:00Z'), (9, 1, '111', '2024-04-01T00:00:00Z'),"
                  "(10, 2, NULL, '2024-03-05T10:00:00Z')");
    // Three cells of one record make it count once.
    exec(db, "INSERT INTO uses (record_id, ord, cell) VALUES (1, 1, 'a'), (1, 2, 'b'), (1, 3, 'c');");
  }
  const std::string places = place("A", "[1]") + "," + place("B", "[2]") + "," + place("C", "[]");
  const json area = answer(path, places);
  // Place A considers records 1, 2, 4, 7 and 8, which belong to four devices. Record 9 falls after
  // the window and record 10 has no device, so neither is considered anywhere. B is left with
  // records 3, 5 and 6.
  EXPECT_EQ(json_text(area.at("locations")), R"([{"considered":5,"devices":4,"hits":5,"id":"A","unknown":0},)"
                                             R"({"considered":3,"devices":3,"hits":3,"id":"B","unknown":0},)"
                                             R"({"considered":0,"devices":0,"hits":0,"id":"C","unknown":0}])");
  // Device 999 was at one place and the other three at two. Only those three reach the default
  // minimum of two places.
  EXPECT_EQ(json_text(area.at("counts")), R"([{"devices":1,"places":1},{"devices":3,"places":2}])");
  EXPECT_EQ(area.at("matched"), 3);
  EXPECT_EQ(listed_devices(area), (std::vector<std::string>{"5551234", "77", "778"}));
  // Device 77 was seen at B exactly at to_utc, so this also pins the end of the window as
  // inclusive.
  EXPECT_EQ(json_text(area.at("devices")[1].at("places")),
            R"([{"carriers":["att"],"first_utc":"2024-03-01T10:00:00Z","hits":1,"id":"A","last_utc":)"
            R"("2024-03-01T10:00:00Z","via":["dumped"]},{"carriers":["att"],"first_utc":"2024-03-31T00:00:00Z",)"
            R"("hits":1,"id":"B","last_utc":"2024-03-31T00:00:00Z","via":["dumped"]}])");

  // 0 counts as 1; the histogram does not depend on the minimum.
  for (const char* minimum : {R"(, "min_locations": 0)", R"(, "min_locations": 1)"}) {
    const json loose = answer(path, places, minimum);
    EXPECT_EQ(loose.at("counts"), area.at("counts"));
    EXPECT_EQ(listed_devices(loose), (std::vector<std::string>{"5551234", "77", "778", "999"}));
  }
  // A place required twice under one id: a device must have counted at both.
  const std::string twice = place("A", "[1]") + "," + place("A", "[2]");
  // Places are counted by position, not by id: two places called A make two. Device 999 was at the
  // first only and drops out of the histogram, so the required places are applied before it is
  // built. The id "nowhere" belongs to no place and excludes nobody, or the histogram would be
  // empty. The minimum of 3 is applied afterwards, and with two places no device can reach it.
  const json required = answer(path, twice, R"(, "required": ["A", "nowhere"], "min_locations": 3)");
  EXPECT_EQ(json_text(required.at("counts")), R"([{"devices":3,"places":2}])");
  EXPECT_EQ(required.at("matched"), 0);
  EXPECT_EQ(json_text(answer(path, "")), R"({"counts":[],"devices":[],"locations":[],"matched":0,"ok":true})");
}

TEST(TowerDumpSearch, QueryDigitsFilterAndSayHowTheDeviceMatched) {
  const fs::path path = fresh_dir("query") / "s.sqlite";
  {
    auto db = testing::schema_store(path);
    // The query's digits are 5551234. They occur in the device of record 1, the imsi of record 2
    // and the imei of record 3, which all count as the device itself. Record 4 has them only in
    // its associate, and record 5 nowhere.
    exec(db,
         "INSERT INTO files VALUES (1, 'dump.csv');"
         "INSERT INTO records (id, section_id, file_id, device, kind, carrier, at_utc, imsi, imei, associate) VALUES "
         "(1, 1, 1, '+15551234', 'tower', 'att', '2024-03-02', NULL, NULL, NULL),"
         "(2, 1, 1, 'imsi:31015', 'tower', 'att', '2024-03-02', '310155551234', NULL, NULL),"
         "(3, 1, 1, 'imei:3569', 'tower', 'att', '2024-03-02', NULL, '35695551234', NULL),"
         "(4, 1, 1, '999', 'tower', 'att', '2024-03-02', NULL, NULL, '5551234'),"
         "(5, 1, 1, '888', 'tower', 'att', '2024-03-02', NULL, NULL, '5550000');");
  }
  const std::string places = place("A", "[1]", "2024-03-01", "2024-03-31");
  // The digits of a written number, in their order.
  const json matched = answer(path, places, R"(, "min_locations": 1, "query": "(555) 12-34")");
  // A map sorts by device, so the comparison below does not depend on the order of the answer.
  std::map<std::string, json> how;
  for (const auto& summary : matched.at("devices")) how[summary.at("device")] = summary.at("matched_as");
  EXPECT_EQ(json_text(json(how)),
            R"({"+15551234":"device","999":"other party","imei:3569":"device","imsi:31015":"device"})");
  // Two digits filter nothing, and there is then no match to tell.
  const json unfiltered = answer(path, places, R"(, "min_locations": 1, "query": "ab 12")");
  // All five devices are back, including 888, which the longer query left out.
  EXPECT_EQ(unfiltered.at("matched"), 5);
  for (const auto& summary : unfiltered.at("devices")) EXPECT_TRUE(summary.at("matched_as").is_null());
}

TEST(TowerDumpSearch, SummariesNameAccessPointsModelsAndImsis) {
  const fs::path path = fresh_dir("summaries") / "s.sqlite";
  {
    // A TEXT column would turn the integer imsi inserted below into text, so this test needs
    // columns that keep each value's own kind.
    auto db = testing::untyped_store(path);
    exec(db,
         "INSERT INTO files VALUES (1, 'dump.csv');"
         "INSERT INTO records (id, section_id, file_id, device, kind, carrier, at_utc, imsi, detail) VALUES "
         "(1, 1, 1, 'd', 'area', 'att', '2024-03-02', '-1', NULL)");
    // Access points are trimmed, even of the wide space U+3000, and lower-cased beyond ASCII, so
    // the first two give one name. The word null in either case counts as no value. A make stands
    // alone when its model is unusable, as Bolt does beside the number 7, and a model stands alone
    // without a make. Details that are no JSON object add nothing.
    const char* details[] = {
        R"({"apn": " Fast.NET ", "make": "Acme", "model": "X1"})",
        R"({"apn": "fast.net\u3000", "make": "Acme", "model": "X1"})",
        R"({"apn": "NULL", "make": "Acme", "model": "null"})",
        R"({"make": "Bolt", "model": 7})",
        R"({"model": "X1", "make": "Other"})",
        R"({"model": " Solo "})",
        R"({"apn": "ÄRGER.example"})",
        R"({"apn": 5, "make": " ", "model": ["x"]})",
        "not json",
        R"(["apn", "a.b"])",
    };
    // These records lie in section 9, which no place covers, and have no time: the summary draws
    // on all records of a listed device, not just those that counted. Odd entries carry a usable
    // imsi, even ones an empty text.
    for (std::size_t i = 0; i < std::size(details); ++i)
      exec(db, fmt::format("INSERT INTO records (section_id, file_id, device, kind, carrier, imsi, detail) VALUES "
                           "(9, 1, 'd', 'area', 'att', {}, {})",
                           i % 2 ? "'310150000000002'" : "''", sql_text(details[i])));
    // Not text: passed over, with the records after it.
    exec(db,
         "INSERT INTO records (section_id, device, kind, carrier, imsi, detail) VALUES "
         "(9, 'd', 'area', 'att', 310150000000001, X'7B7D'), (9, 'd', 'area', 'att', '310150000000003', NULL);");
  }
  // Its one record has no estimate and no cell: unknown, so not listed.
  const std::string with_cell = place("A", "[1]", "2024-03-01", "2024-03-31");
  const json unknown = answer(path, with_cell, R"(, "min_locations": 1)");
  EXPECT_EQ(unknown.at("locations")[0].at("unknown"), 1);
  {
    auto db = stores::testing::open_store(path);
    // Puts the estimate on the centre of the place, so the record now counts and its device is
    // summarised.
    exec(db, "UPDATE records SET est_lat = 0, est_lon = 0, est_m = 5 WHERE id = 1;");
  }
  const json found = answer(path, with_cell, R"(, "min_locations": 1)");
  ASSERT_EQ(found.at("devices").size(), 1u);
  const json& summary = found.at("devices")[0];
  EXPECT_EQ(json_text(summary.at("apns")), R"(["fast.net","ärger.example"])");
  EXPECT_EQ(json_text(summary.at("models")), R"(["Acme","Acme X1","Bolt","Other X1","Solo"])");
  // The imsi "-1", the empty texts and the integer 310150000000001 are all left out.
  EXPECT_EQ(json_text(summary.at("imsis")), R"(["310150000000002","310150000000003"])");
  EXPECT_EQ(json_text(summary.at("places")[0].at("via")), R"(["estimate"])");
}

TEST(TowerDumpSearch, EstimatesCountUnlessTheirPrecisionIsSwitchedOff) {
  const fs::path path = fresh_dir("precision") / "s.sqlite";
  {
    auto db = testing::schema_store(path);
    // 150 m east of the place, 60 m accuracy: within 100 + 60 m.
    exec(db, fmt::format("INSERT INTO files VALUES (1, 'x');"
                         "INSERT INTO records (section_id, file_id, device, kind, carrier, at_utc, est_lat, est_lon, "
                         "est_m, est_conf) VALUES (1, 1, 'd', 'area', 'att', '2024-03-02', 0, {}, 60, 'low'),"
                         "(1, 1, 'e', 'area', 'tmo', '2024-03-02', 0, {}, 60, 'low');",
                         150 / kMetresPerDegree, 150 / kMetresPerDegree));
  }
  const std::string places = place("A", "[1]", "2024-03-01", "2024-03-31");
  struct Case {
    const char* more;
    std::vector<std::string> devices;
  };
  // Switching off "60 m" for att removes d but leaves e, whose carrier is tmo. In the third case
  // neither "Low" nor "60" is the label of the estimate, and the key "ATT" does not reach the
  // carrier att, so both devices stay. Without the estimate way nothing is left, as these records
  // have no other.
  const Case cases[] = {
      {"", {"d", "e"}},
      {R"(, "precision_off": {"att": ["60 m"]})", {"e"}},
      {R"(, "precision_off": {"att": ["Low", "60"], "ATT": ["60 m"]})", {"d", "e"}},
      {R"(, "ways": ["arc", "dumped"])", {}},
  };
  for (const Case& c : cases) {
    const json found = answer(path, places, (std::string(R"(, "min_locations": 1)") + c.more).c_str());
    EXPECT_EQ(listed_devices(found), c.devices) << c.more;
    // A switched-off estimate is still an estimate: never unknown.
    EXPECT_EQ(found.at("locations")[0].at("unknown"), 0) << c.more;
  }
}

TEST(TowerDumpSearch, AtMost5000DevicesAreSummarised) {
  const fs::path path = fresh_dir("many") / "s.sqlite";
  {
    auto db = testing::schema_store(path);
    // The zero-padded numbers make the order of the keys the order of the numbers, so with equal
    // places and hits d05001 comes last and is the one cut off.
    exec(db,
         "INSERT INTO files VALUES (1, 'x');"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5001) "
         "INSERT INTO records (section_id, file_id, device, kind, carrier, at_utc) "
         "SELECT 1, 1, printf('d%05d', i), 'tower', 'att', '2024-03-02' FROM n;");
  }
  const json found = answer(path, place("A", "[1]", "2024-03-01", "2024-03-31"), R"(, "min_locations": 1)");
  // The count covers every match, also the one that is not listed.
  EXPECT_EQ(found.at("matched"), 5001);
  ASSERT_EQ(found.at("devices").size(), 5000u);
  // Summarised in chunks at once, listed in order.
  for (std::size_t i = 0; i < 5000; ++i)
    ASSERT_EQ(found.at("devices")[i].at("device"), fmt::format("d{:05}", i + 1)) << i;
}

TEST(TowerDumpSearch, DeviceRecordsListEachPlaceItCountedAtWithItsWays) {
  const fs::path path = fresh_dir("device") / "s.sqlite";
  {
    auto db = testing::schema_store(path);
    exec(db, "INSERT INTO files VALUES (1, 'dump.csv');");
    tower_records(db,
                  "(10, 1, 'd', '2024-03-01T10:00:00Z'), (11, 1, 'd', '2024-03-01T09:00:00Z'),"
                  "(12, 1, 'other', '2024-03-01T09:00:00Z')");
    // Within its estimate and on its arc at the first place.
    exec(db,
         "INSERT INTO records (id, section_id, file_id, device, device_from, kind, carrier, at_utc, est_lat, "
         "est_lon, est_m) VALUES (13, 2, 1, 'd', 'imsi', 'area', 'att', '2024-03-01T10:00:00Z', 0, 0, 0);"
         "INSERT INTO uses (record_id, ord, cell, distance_m) VALUES (13, 1, 'c', 500);");
  }
  // The cell stands 520 m north of the place and the record gives a distance of 500 m, so its arc
  // passes 20 m from the centre, well within the radius of 100 m.
  const std::string cells = fmt::format(R"({{"att:c": [{}, 0, null, null]}})", 520 / kMetresPerDegree);
  const std::string places = place("A", "[1, 2]", "2024-03-01T09:30:00Z", "2024-03-01T10:00:00Z", cells.c_str()) + "," +
                             place("B", "[1]", "2024-03-01T08:00:00Z", "2024-03-01T11:00:00Z");
  // Record 10 lies in both windows, at the very end of A's, and is listed once per place. Record
  // 11 is too early for A. Record 13 counts in two ways at A but gives one entry: "how" holds the
  // first way and "hows" both.
  const json records = answer(path, places, R"(, "device": "d")");
  std::vector<std::string> listed;
  for (const auto& record : records.at("records"))
    listed.push_back(fmt::format("{} {} {} {}", record.at("id").get<int>(), record.at("location").get<std::string>(),
                                 record.at("how").get<std::string>(), json_text(record.at("hows"))));
  // By time, then place order, then the order they counted in.
  EXPECT_EQ(listed, (std::vector<std::string>{R"(11 B dumped ["dumped"])", R"(10 A dumped ["dumped"])",
                                              R"(13 A estimate ["estimate","arc"])", R"(10 B dumped ["dumped"])"}));
  EXPECT_EQ(records.at("device_from"), "number");
  EXPECT_EQ(records.at("records")[0].at("file"), "dump.csv");

  // A device the store does not know is no error; the list and its device_from are simply empty.
  EXPECT_EQ(json_text(answer(path, places, R"(, "device": "nobody")")), R"({"device_from":"","ok":true,"records":[]})");
}

TEST(TowerDumpSearch, AllRecordsOfADeviceNameTheFirstPlaceOfTheirSection) {
  const fs::path path = fresh_dir("all") / "s.sqlite";
  {
    auto db = testing::schema_store(path);
    exec(db,
         "INSERT INTO files VALUES (1, 'dump.csv');"
         "INSERT INTO records (id, section_id, file_id, device, device_from, kind, carrier, at_utc) VALUES "
         "(1, 1, 1, 'd', 'imsi', 'tower', 'att', '2024-05-01'), (2, 2, 1, 'd', 'number', 'area', 'att', NULL),"
         "(3, 3, 1, 'd', 'imsi-only', 'tower', 'att', '2023-01-01');");
  }
  // Windows and ways play no part.
  const std::string places = place("A", "[2]", "2000", "2001") + "," + place("B", "[1, 2]", "2000", "2001");
  const json all = answer(path, places, R"(, "device": "d", "all_records": true, "ways": [])");
  std::vector<std::string> listed;
  for (const auto& record : all.at("records"))
    listed.push_back(fmt::format("{} {} {}", record.at("id").get<int>(), record.at("location").get<std::string>(),
                                 record.at("how").get<std::string>()));
  // Record 2 has no time and sorts first. Its section 2 belongs to both places, and the earlier
  // one names it. Section 3 belongs to none, so record 3 has an empty location, hence the two
  // spaces. Record 1 is only in B's section.
  EXPECT_EQ(listed, (std::vector<std::string>{"2 A all", "3  all", "1 B all"}));
  EXPECT_EQ(all.at("device_from"), "number");
  EXPECT_EQ(json_text(answer(path, places, R"(, "device": "x", "all_records": true)")),
            R"({"device_from":"","ok":true,"records":[]})");
  // Without a device the flag is ignored.
  EXPECT_TRUE(answer(path, places, R"(, "all_records": true)").contains("counts"));
}

TEST(TowerDumpSearch, AValueOfTheWrongKindFailsTheWholeSearch) {
  const fs::path path = fresh_dir("kinds") / "s.sqlite";
  {
    auto db = testing::untyped_store(path);
    // An INTEGER column would store 12.0 as the integer 12, so the fault needs an untyped store.
    // Record 2 has its own fault, a null kind, in another section so that each search below meets
    // just one of them.
    exec(db,
         "INSERT INTO files VALUES (1, 'dump.csv');"
         "INSERT INTO records (id, section_id, file_id, device, kind, carrier, at_utc, duration_s) VALUES "
         "(1, 1, 1, 'd', 'tower', 'att', '2024-03-02', 12.0), (2, 2, 1, 'e', NULL, 'att', '2024-03-02', NULL);");
  }
  const std::string first = place("A", "[1]", "2024-03-01", "2024-03-31");
  auto listed = search(path, first, R"(, "device": "d", "all_records": true)");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "column 11 (duration_s) holds a real, not an integer");
  // Place B brings section 2 and with it the null kind. The error replaces the whole answer,
  // although the record at A could be counted.
  auto counted = search(path, first + "," + place("B", "[2]", "2024-03-01", "2024-03-31"));
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error(), "column 3 (kind) holds null, not text");
}

// Each summary statement in turn meets a value it cannot work out: the
// search fails with SQLite's text instead of listing a device short.
TEST(TowerDumpSearch, AFailingSummaryStatementFailsTheSearch) {
  struct Case {
    const char* column;
    const char* more;
  };
  // Each case damages one column of the record that only the summary reads. The imei case needs a
  // query: 777 matches the associate of the good record, which keeps the device in the answer, and
  // telling how it matched then reads the imei.
  const Case cases[] = {{"detail", ""}, {"imsi", ""}, {"imei", R"(, "query": "777")"}};
  for (const Case& c : cases) {
    const fs::path path = fresh_dir("failing") / "s.sqlite";
    {
      auto db = stores::testing::open_store(path);
      // json() of a malformed text fails the statement that reads it.
      exec(db,
           "CREATE TABLE files (id, name); INSERT INTO files VALUES (1, 'x');"
           "CREATE TABLE raw (id INTEGER PRIMARY KEY, section_id, device, kind, carrier, at_utc, imsi, imei,"
           " associate, detail);"
           "CREATE VIEW records AS SELECT id, section_id, 1 AS file_id, device, NULL AS device_from, kind,"
           " carrier, at_utc, json(imsi) AS imsi, json(imei) AS imei, associate, json(detail) AS detail,"
           " NULL AS est_lat, NULL AS est_lon, NULL AS est_m, NULL AS est_conf FROM raw;"
           "CREATE TABLE uses (record_id, ord, cell, tech, distance_m, ta_step, from_site);"
           // The first is outside the window: only the summary reads it.
           "INSERT INTO raw VALUES (1, 1, 'd', 'tower', 'att', '2000', '2', '2', NULL, '{}'),"
           "(2, 1, 'd', 'tower', 'att', '2024-03-02', '1', '1', '777', '{}');");
      // fmt turns the doubled brace into one, so the column receives {bad, which is not valid
      // JSON.
      exec(db, fmt::format("UPDATE raw SET {} = '{{bad' WHERE id = 1", c.column));
    }
    auto found = search(path, place("A", "[1]", "2024-03-01", "2024-03-31"),
                        (std::string(R"(, "min_locations": 1)") + c.more).c_str());
    // A search that wrongly succeeds shows its whole answer in the failure message.
    EXPECT_EQ(found ? json_text(*found) : found.error(), "malformed JSON") << c.column;
  }
}

}  // namespace
}  // namespace zarvo::tower_dump
