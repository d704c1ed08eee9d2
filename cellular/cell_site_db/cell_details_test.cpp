/*
 * Checks how a cell's details are put together, on small databases filled by hand. Helpers create
 * the tables and insert packs and rows, and the whole answer is then compared as one string, JSON
 * or error text. The tests cover the merging of pack and rows, the stored forms of values, values
 * that cannot be read, and databases without the detail tables.
 */
#include "cellular/cell_site_db/cell_details.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using testing::open_test_db;

// The detail tables as list intake makes them.
constexpr const char* kDetailTables = R"(
CREATE TABLE IF NOT EXISTS detail_lists (list_id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS detail_layouts (id INTEGER PRIMARY KEY, columns TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS cell_details (carrier TEXT NOT NULL, cell TEXT NOT NULL, h INTEGER NOT NULL,
  layout INTEGER NOT NULL, vals TEXT NOT NULL, lists BLOB NOT NULL, PRIMARY KEY(carrier, cell, h)) WITHOUT ROWID;
)";

// Layout 1 names two columns, while layout 2 holds text that is not JSON, for sets whose names
// cannot be read. `tables` can be replaced so that a test may declare a column differently. The
// packs and dictionary tables are not in it: the two calls ahead of it must have made them.
sql::Connection details_db(const std::string& name, const std::string& tables = kDetailTables) {
  sql::Connection db = open_test_db(fresh_dir(name));
  EXPECT_TRUE(prepare_next_list_id(db));
  exec(db, tables);
  exec(db, R"(INSERT INTO detail_layouts(id, columns) VALUES (1, '["Market","Switch"]'), (2, 'not json'))");
  return db;
}

// Returns void because the ASSERT macros of GoogleTest leave the function with a plain return. A
// failure here therefore does not stop the calling test.
void insert_blob(sql::Connection& db, std::string_view sql, std::int64_t number, const Bytes& blob) {
  auto insert = db.prepare(sql);
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind(1, number));
  ASSERT_TRUE(insert->bind_blob(2, blob));
  ASSERT_TRUE(insert->run());
}

// The writer starts without any dictionaries loaded from the database, and the number of entries
// goes into `rows`.
void add_pack(sql::Connection& db, const std::string& cell, const std::vector<DetailEntry>& entries) {
  CompressionDictionaries writer;
  auto pack = pack_detail_values(writer, "att", entries);
  ASSERT_TRUE(pack);
  insert_blob(
      db, fmt::format("INSERT INTO cell_detail_packs(carrier, cell, rows, data) VALUES ('att', '{}', ?1, ?2)", cell),
      static_cast<std::int64_t>(entries.size()), *pack);
}

// `vals_sql` is pasted in as SQL, so a text needs its own quotes and a bare number such as 12
// stays a number. `lists_hex` is the inside of a blob literal.
void add_row(sql::Connection& db, const std::string& cell, std::int64_t h, int layout, const std::string& vals_sql,
             const std::string& lists_hex) {
  exec(db,
       fmt::format(
           "INSERT INTO cell_details(carrier, cell, h, layout, vals, lists) VALUES ('att', '{}', {}, {}, {}, x'{}')",
           cell, h, layout, vals_sql, lists_hex));
}

// Success and failure both become a string, so one comparison serves either.
std::string reply(sql::Connection& db, const std::string& cell) {
  auto details = cell_details_query(db, "att", cell);
  return details ? json_text(to_json(*details)) : "error: " + details.error();
}

TEST(CellDetails, PackAndRowsMergeByKeyInSignedOrder) {
  sql::Connection db = details_db("details-merge");
  // Set -5 is in both places; set 7 only packed, its lists all removed, so
  // it belongs to no list and is left out; set 9 only in a row; set 3's
  // layout has no column names.
  exec(db, "INSERT INTO removed_lists(list_id) VALUES (1), (2)");
  // 0x06 is lists 1 and 2, the two removed above; 0x08 is list 3, which stays.
  add_pack(db, "100",
           {{.h = 7, .layout = 1, .lists = {0x06}, .vals = R"(["M7","S7"])"},
            {.h = -5, .layout = 1, .lists = {0x08}, .vals = R"(["packed","values"])"},
            {.h = 3, .layout = 99, .lists = {0x08}, .vals = R"(["x"])"}});
  // 0010 is list 12: byte 1 under mask 0x10. With list 3 from the pack the set shows [3,12], and
  // the row's own layout and values must not appear.
  add_row(db, "100", -5, 2, "'[\"row\",\"values\"]'", "0010");
  // Layout 2 gives no readable names, so this set shows empty columns instead of being left out.
  add_row(db, "100", 9, 2, "'[\"a\",\"b\"]'", "02");
  EXPECT_EQ(reply(db, "100"), R"([{"columns":["Market","Switch"],"lists":[3,12],"values":["packed","values"]},)"
                              R"({"columns":[],"lists":[1],"values":["a","b"]}])");
  // A cell with neither pack nor rows is an empty array, not an error.
  EXPECT_EQ(reply(db, "101"), "[]");
}

TEST(CellDetails, RowValuesInEveryStoredFormRead) {
  sql::Connection db = details_db("details-kinds");
  // The dictionary has to be stored before the writer loads them, or the writer would have none
  // for layout 1.
  insert_blob(db, "INSERT INTO detail_dicts(id, layout, dict) VALUES (?1, 1, ?2)", 4,
              Bytes{'[', '"', 'M', 'a', 'r', 'k', 'e', 't', '"', ']'});
  auto writer = load_compression_dictionaries(db);
  ASSERT_TRUE(writer);
  auto with_dictionary = pack_row_values(*writer, 1, R"(["dict","ok"])");
  ASSERT_TRUE(with_dictionary);
  // The leading 2 shows that a dictionary was really used; without this check the test could pass
  // on another stored form.
  ASSERT_EQ((*with_dictionary)[0], 2);
  insert_blob(db,
              "INSERT INTO cell_details(carrier, cell, h, layout, vals, lists) VALUES ('att', '200', ?1, 1, ?2, x'02')",
              1, *with_dictionary);
  // Plain text beside the compressed value shows that one cell may mix the forms. Key -2 puts it
  // first in the answer.
  add_row(db, "200", -2, 1, "'[\"plain\",\"text\"]'", "04");
  EXPECT_EQ(reply(db, "200"), R"([{"columns":["Market","Switch"],"lists":[2],"values":["plain","text"]},)"
                              R"({"columns":["Market","Switch"],"lists":[1],"values":["dict","ok"]}])");
}

TEST(CellDetails, UnreadableValuesFailTheWholeRequest) {
  {
    // A declared TEXT column turns a number into text; only a file whose
    // column lost its type can hold one.
    std::string untyped = kDetailTables;
    // "vals TEXT" is nine characters long, so the column keeps its name and its NOT NULL and loses
    // just the type.
    untyped.replace(untyped.find("vals TEXT"), 9, "vals");
    sql::Connection db = details_db("details-integer", untyped);
    // This row can be read, yet the one after it makes the answer an error with no sets at all.
    add_row(db, "300", 1, 1, "'[\"fine\"]'", "02");
    add_row(db, "300", 2, 1, "12", "02");
    EXPECT_EQ(reply(db, "300"), "error: A row's values are of a kind Zarvo does not keep (Integer).");
  }
  sql::Connection db = details_db("details-failures");

  // Names dictionary 0, and no dictionary has been stored in this database.
  Bytes dictionary_zero{2};
  append_u32(dictionary_zero, 2);
  append_u32(dictionary_zero, 0);
  dictionary_zero.insert(dictionary_zero.end(), {0, 0});
  insert_blob(db,
              "INSERT INTO cell_details(carrier, cell, h, layout, vals, lists) VALUES ('att', '301', ?1, 1, ?2, x'02')",
              1, dictionary_zero);
  EXPECT_EQ(reply(db, "301"),
            "error: A row's values were compressed with dictionary 0, which the database no longer holds.");

  // A single row's value is stored where a pack belongs. The good row added beside it does not
  // help, since the pack is read first and its failure ends the request.
  CompressionDictionaries plain;
  auto not_a_pack = pack_row_values(plain, 1, "[]");
  ASSERT_TRUE(not_a_pack);
  insert_blob(db, "INSERT INTO cell_detail_packs(carrier, cell, rows, data) VALUES ('att', '302', ?1, ?2)", 1,
              *not_a_pack);
  add_row(db, "302", 1, 1, "'[\"fine\"]'", "02");
  EXPECT_EQ(reply(db, "302"), "error: A cell's packed rows could not be read: the database may be damaged.");

  // The size claimed is far beyond the few bytes that follow, and the answer must be an error.
  Bytes claims_4_gib{1, 0xff, 0xff, 0xff, 0xff, 0x28, 0xb5, 0x2f, 0xfd, 0x20, 0x00, 0x01, 0x00, 0x00};
  insert_blob(db,
              "INSERT INTO cell_details(carrier, cell, h, layout, vals, lists) VALUES ('att', '303', ?1, 1, ?2, x'02')",
              1, claims_4_gib);
  EXPECT_EQ(reply(db, "303"), "error: A row's stored values could not be read: the database may be damaged.");
}

TEST(CellDetails, WithoutTheDetailTablesThereAreNoDetails) {
  sql::Connection db = open_test_db(fresh_dir("details-none"));
  EXPECT_EQ(reply(db, "100"), "[]");
  // Details without packs or dictionaries read from the rows alone.
  exec(db, kDetailTables);
  exec(db, R"(INSERT INTO detail_layouts(id, columns) VALUES (1, '["Market"]'))");
  // The space after the closing bracket must not keep the values from being read.
  add_row(db, "100", 1, 1, "'[\"only\"] '", "02");
  EXPECT_EQ(reply(db, "100"), R"([{"columns":["Market"],"lists":[1],"values":["only"]}])");
}

}  // namespace
}  // namespace zarvo::cell_site_db
