/*
 * Runs the store's statements and its record reader against real SQLite files, each made in a
 * fresh directory. The tests fill a store through a helper's connection, then reopen it with
 * open_tower_dump_store, so what they check went through the read-only path. Whole JSON texts, SQL
 * and error messages are compared, so a change of wording, column order or null handling shows up
 * here.
 */
#include "cellular/tower_dump/store.hpp"

#include <gtest/gtest.h>

#include "cellular/tower_dump/test_stores.hpp"

namespace zarvo::tower_dump {
namespace {

namespace fs = std::filesystem;

using stores::testing::fresh_dir;
using testing::exec;

// The statements prepared on a connection right now.
int prepared_statements(sqlite::Connection& db) {
  // Passing null to sqlite3_next_stmt gives the connection's first statement, and passing a
  // statement gives the one after it. Finalized statements are no longer in that list, so the
  // count shows what is still held.
  int count = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s)) ++count;
  return count;
}

// Preparing a statement makes SQLite resolve its tables and columns, so a name that differs
// between the header and the schema fails here without a single row in the store.
TEST(TowerDumpStore, EveryStatementPreparesOnTheSchema) {
  const fs::path path = fresh_dir("statements") / "s.sqlite";
  testing::schema_store(path);
  auto db = open_tower_dump_store(path.string());
  ASSERT_TRUE(db) << db.error();
  std::vector<std::string> texts = {std::string(kDeviceRecordsSql), std::string(kFullRecordSql),
                                    std::string(kRecordUsesSql),    std::string(kDeviceDetailsSql),
                                    std::string(kDeviceImsisSql),   std::string(kDeviceMatchSql),
                                    std::string(kLocatedRecordsSql)};
  // The place statement with each choice of its optional parts, and the
  // parameters each one takes.
  struct Place {
    // The expected count is the sections, plus 2 for the window, plus 1 for the device, plus 4 for
    // the digits: the last case is 2 + 2 + 1 + 4 = 9.
    std::size_t sections;
    bool device, digits;
    int parameters;
  } places[] = {{1, false, false, 3}, {3, true, false, 6}, {2, false, true, 8}, {2, true, true, 9}};
  for (const auto& place : places) {
    const std::string sql = place_records_sql(place.sections, place.device, place.digits);
    auto statement = db->prepare(sql);
    ASSERT_TRUE(statement) << statement.error().message << "\n  in: " << sql;
    EXPECT_EQ(statement->parameter_count(), place.parameters) << sql;
  }
  for (const auto& sql : texts) EXPECT_TRUE(db->prepare(sql)) << sql;
  // Pins the exact text, including the spaces where the optional parts are joined on.
  EXPECT_EQ(place_records_sql(2, true, false),
            "SELECT r.id, r.device, COALESCE(r.device_from, ''), r.kind, r.carrier, r.at_utc, r.est_lat, r.est_lon, "
            "COALESCE(r.est_m, 0), u.cell, COALESCE(u.tech, ''), u.distance_m, COALESCE(r.est_conf, '') FROM records "
            "r LEFT JOIN uses u ON u.record_id = r.id WHERE r.section_id IN (?,?) AND r.at_utc >= ? AND r.at_utc <= ? "
            "AND r.device IS NOT NULL AND r.device = ? ORDER BY r.id, u.ord");
}

// Covers three paths: a missing file, a real store and an empty file.
TEST(TowerDumpStore, OpensOnlyAnExistingStoreAndNeverWritesIt) {
  const fs::path dir = fresh_dir("open");
  const fs::path missing = dir / "missing.sqlite";
  auto none = open_tower_dump_store(missing.string());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "The tower dump records could not be opened: unable to open database file: " + missing.string());
  // An open that allowed creation would have left a new file behind.
  EXPECT_FALSE(fs::exists(missing));

  const fs::path path = dir / "s.sqlite";
  testing::schema_store(path);
  auto db = open_tower_dump_store(path.string());
  ASSERT_TRUE(db);
  // The insert fits the schema, so the read-only open is what makes it fail.
  EXPECT_EQ(db->execute("INSERT INTO files VALUES (1, 'x')").error().message, "attempt to write a readonly database");

  // A file that holds no store opens, and its first statement says why.
  const fs::path empty = dir / "empty.sqlite";
  // SQLite takes a zero-byte file as a database without tables, so the open succeeds and the
  // failure waits for the first statement that names one.
  stores::testing::write_file(empty, "");
  auto blank = open_tower_dump_store(empty.string());
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->prepare(kLocatedRecordsSql).error().message, "no such table: records");
}

// One record with all its members filled and one with the bare minimum go through the same reader,
// followed by an id that does not exist.
TEST(TowerDumpStore, AFullRecordCarriesEveryMemberAndItsCellsInOrder) {
  const fs::path path = fresh_dir("full") / "s.sqlite";
  {
    // The writing connection lives only in this block, so the rows are in place before the store
    // is opened read-only.
    auto db = testing::schema_store(path);
    exec(db,
         "INSERT INTO files VALUES (4, 'att_dump.csv');"
         "INSERT INTO records (id, section_id, file_id, device, device_from, kind, carrier, event, direction, number, "
         "imsi, imei, associate, at_utc, start_utc, end_utc, duration_s, est_lat, est_lon, est_m, est_conf, flags, "
         "detail, line) VALUES (7, 2, 4, '5551234567', 'number', 'tower', 'att', 'MO call', 'out', '5551234567', "
         "'310150123456789', '356938035643809', '5559876543', '2024-03-01T10:00:00Z', '2024-03-01T10:00:00Z', "
         "'2024-03-01T10:02:05Z', 125, 40.5, -74.25, 12, 'High', 'a,b', '{not json', 18);"
         // Inserted out of order; 0, 2 and -1 are not "from the site".
         "INSERT INTO uses VALUES (7, 2, '3101-22', NULL, NULL, NULL, 2);"
         "INSERT INTO uses VALUES (7, 1, '3101-11', '5G', 840.5, 7, 1);"
         "INSERT INTO uses VALUES (7, 3, '3101-33', '4G', 78, NULL, -1);"
         "INSERT INTO uses VALUES (7, 4, '3101-44', '4G', NULL, 0, 0);"
         // The fewest members a record can have; it belongs to no device.
         "INSERT INTO records (id, section_id, file_id, kind, carrier) VALUES (8, 2, 4, 'area', 'tmo');");
  }
  auto db = open_tower_dump_store(path.string());
  ASSERT_TRUE(db);
  sqlite::StatementCache statements(*db);
  FullRecordReader reader(statements);

  auto full = reader.read_full_record(7, "north", "dumped");
  ASSERT_TRUE(full) << full.error();
  // Members come out in alphabetical order, not in column order, while "uses" follows ord: 1, 2,
  // 3, 4, though row 2 was inserted first. The broken detail text passes through as a plain string
  // because the reader does not parse it, and whole numbers in est_m and distance_m come out as
  // 12.0 and 78.0.
  EXPECT_EQ(json_text(*full),
            R"({"associate":"5559876543","at_utc":"2024-03-01T10:00:00Z","carrier":"att","detail":"{not json",)"
            R"("direction":"out","duration_s":125,"end_utc":"2024-03-01T10:02:05Z","est_conf":"High","est_lat":40.5,)"
            R"("est_lon":-74.25,"est_m":12.0,"event":"MO call","file":"att_dump.csv","flags":"a,b","how":"dumped",)"
            R"("id":7,"imei":"356938035643809","imsi":"310150123456789","kind":"tower","line":18,"location":"north",)"
            R"("number":"5551234567","start_utc":"2024-03-01T10:00:00Z","uses":[)"
            R"({"cell":"3101-11","distance_m":840.5,"from_site":true,"ta_step":7,"tech":"5G"},)"
            R"({"cell":"3101-22","distance_m":null,"from_site":false,"ta_step":null,"tech":""},)"
            R"({"cell":"3101-33","distance_m":78.0,"from_site":false,"ta_step":null,"tech":"4G"},)"
            R"({"cell":"3101-44","distance_m":null,"from_site":false,"ta_step":0,"tech":"4G"}]})");

  auto bare = reader.read_full_record(8, "", "all");
  ASSERT_TRUE(bare) << bare.error();
  // Shows the two forms of absence. Columns wrapped in COALESCE, such as direction and imsi, give
  // an empty string; the others, such as event and line, give null.
  EXPECT_EQ(json_text(*bare),
            R"({"associate":"","at_utc":null,"carrier":"tmo","detail":null,"direction":"","duration_s":null,)"
            R"("end_utc":null,"est_conf":null,"est_lat":null,"est_lon":null,"est_m":null,"event":null,)"
            R"("file":"att_dump.csv","flags":"","how":"all","id":8,"imei":"","imsi":"","kind":"area","line":null,)"
            R"("location":"","number":"","start_utc":null,"uses":[]})");

  // The missing id returns before its cells are queried, and still leaves the statement count
  // checked next unchanged.
  EXPECT_EQ(reader.read_full_record(9, "", "all").error(), sqlite::kNoRowText);
  // Every record read reuses the connection's two statements.
  EXPECT_EQ(prepared_statements(*db), 2);
}

// Checks that a value of an unexpected storage class is reported, not converted. Columns in the
// message are zero-based positions in the SELECT list, so duration_s, the twelfth column of
// kFullRecordSql, is column 11.
TEST(TowerDumpStore, AValueOfTheWrongKindFailsTheRecordNamingItsColumn) {
  const fs::path path = fresh_dir("kinds") / "s.sqlite";
  {
    // A column with INTEGER affinity would turn 12.0 into 12 on insert, so the wrong kinds can
    // reach the reader only from a store whose columns keep values as given.
    auto db = testing::untyped_store(path);
    exec(db,
         "INSERT INTO files VALUES (1, 'f.csv');"
         // A whole-valued REAL: a radius may hold one, a duration may not.
         "INSERT INTO records (id, section_id, file_id, kind, carrier, duration_s, est_m) "
         "VALUES (1, 1, 1, 'tower', 'att', NULL, 12.0), (2, 1, 1, 'tower', 'att', 12.0, NULL),"
         "(3, 1, 1, 5, 'att', NULL, NULL), (4, 1, 1, 'tower', 'att', NULL, NULL), (5, 1, 99, 'tower', 'att', NULL, "
         "NULL);"
         "INSERT INTO uses VALUES (4, 1, 'c', NULL, 'far', NULL, 1);");
  }
  auto db = open_tower_dump_store(path.string());
  ASSERT_TRUE(db);
  sqlite::StatementCache statements(*db);
  FullRecordReader reader(statements);
  // Record 1 is the counterpart of record 2: the same 12.0 is valid as a radius and invalid as a
  // duration.
  auto radius = reader.read_full_record(1, "", "all");
  ASSERT_TRUE(radius) << radius.error();
  EXPECT_EQ((*radius)["est_m"], 12.0);
  struct Case {
    std::int64_t id;
    const char* error;
  } cases[] = {
      {2, "column 11 (duration_s) holds a real, not an integer"},
      {3, "column 0 (kind) holds an integer, not text"},
      {4, "column 2 (distance_m) holds text, not a number"},
      // A record whose file row is missing is not found either.
      {5, sqlite::kNoRowText},
  };
  // All cases share one reader and its cached statements, so a read that fails part-way must leave
  // them usable for the next id. Record 4 gets through the record statement and fails only in its
  // uses row.
  for (const auto& c : cases) {
    auto read = reader.read_full_record(c.id, "", "all");
    // The word "read" stands in for the error when a read succeeds, so an unexpected success shows
    // up as a plain mismatch.
    EXPECT_EQ(read ? "read" : read.error(), c.error) << c.id;
  }
}

}  // namespace
}  // namespace zarvo::tower_dump
