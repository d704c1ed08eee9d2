#include "messages/messages_by_ids.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "platform/json/json.hpp"
#include "stores/case_store.hpp"
#include "stores/message_migrations.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::write_file;
using Ids = std::vector<std::string>;

// The `_store_index` of each listed message (a message that is no object as
// "text"), then "missing N" when the reply has it; or "error: " and the text.
std::string summary(const std::expected<std::string, std::string>& reply) {
  if (!reply) return "error: " + reply.error();
  const json parsed = json::parse(*reply);
  std::string out;
  for (const json& m : parsed.at("messages"))
    out += (m.is_object() ? std::to_string(m.at("_store_index").get<std::int64_t>()) : std::string("text")) + " ";
  if (parsed.contains("missing")) out += "missing " + std::to_string(parsed.at("missing").get<std::int64_t>());
  return out;
}

// Row 3's payload names another id than its column; row 4 answers to a
// replaced call record's id; row 5 is no JSON; row 6's payload id is a number.
const std::vector<testing::StoredMessage> kByIdsMessages = {
    {1, R"({"id":"a","body":"one"})"},
    {2, R"({"id":"b","body":"two"})"},
    {3, R"({"id":"p3","body":"three"})"},
    {4, R"({"id":"call-1","body":"four"})"},
    {5, "broken {"},
    {6, R"({"id":6,"body":"six"})"},
};

class SqliteMessagesByIds : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fresh_dir("by-ids") / "m.sqlite").string();
    db = testing::create_message_store(path, kByIdsMessages);
    exec(db,
         "UPDATE messages SET message_id = 'c3' WHERE row_id = 3;"
         "UPDATE messages SET message_id = 'x5' WHERE row_id = 5;"
         "CREATE TABLE zarvo_message_aliases(alias TEXT PRIMARY KEY, message_id TEXT NOT NULL);"
         "INSERT INTO zarvo_message_aliases VALUES ('rec-1', 'call-1'), ('gone', 'nowhere');");
  }

  std::string path;
  stores::sqlite::Connection db;
};

TEST_F(SqliteMessagesByIds, FindsByColumnPayloadOrAliasAndCountsWhatIsMissing) {
  const struct {
    Ids ids;
    std::string want;
  } cases[] = {
      {{"b", "a"}, "1 2 missing 0"},
      {{" a ", "a", "\u00a0a"}, "1 missing 0"},
      {{"a", "zz", "yy"}, "1 missing 2"},
      {{"c3"}, "3 missing 0"},
      {{"p3"}, "3 missing 0"},
      // One row carrying two wanted ids is listed once and answers for both.
      {{"c3", "p3"}, "3 missing 0"},
      {{"rec-1"}, "4 missing 0"},
      // Both name one message once resolved.
      {{"rec-1", "call-1"}, "4 missing 0"},
      {{"gone"}, "missing 1"},
      // A payload that is no JSON neither fails the query nor hides others.
      {{"x5", "b"}, "2 text missing 0"},
      // A numeric payload id is no text id.
      {{"6"}, "missing 1"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& id : c.ids) label += "[" + id + "]";
    EXPECT_EQ(summary(read_messages_by_ids(path, c.ids)), c.want) << label;
  }
}

TEST_F(SqliteMessagesByIds, RepliesWithListFormsInRowOrder) {
  EXPECT_EQ(read_messages_by_ids(path, {"p3", "a", "x5"}).value_or("error"),
            R"({"ok":true,"messages":[{"_store_index":1,"body":"one","id":"a"},)"
            R"({"_store_index":3,"body":"three","id":"p3"},"broken {"],"missing":0})");
}

TEST_F(SqliteMessagesByIds, IdsBeyondOneStatementsValuesGoInSeveral) {
  ASSERT_TRUE(stores::migrate_message_chronology(db));
  // Two values per id: three ids a statement, so "a" and "p3" are asked in
  // different statements from the ids that also name their rows.
  sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 7);
  const WantedIds ids = {"a", "b", "c3", "d0", "d1", "d2", "p3", "rec-1", "x5", "z"};
  EXPECT_EQ(summary(select_messages_by_ids(db, ids)), "1 2 3 4 text missing 4");
  sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 2);
  EXPECT_EQ(summary(select_messages_by_ids(db, ids)), "1 2 3 4 text missing 4");
}

TEST_F(SqliteMessagesByIds, NoIdOpensNothing) {
  for (const Ids& ids : {Ids{}, Ids{" ", "\t\u2003"}}) {
    EXPECT_EQ(read_messages_by_ids(path + ".none", ids).value_or("error"), R"({"ok":true,"messages":[]})");
    EXPECT_EQ(read_messages_by_ids("/none/m.jsonl", ids).value_or("error"), R"({"ok":true,"messages":[]})");
  }
}

TEST_F(SqliteMessagesByIds, StoreFailuresPassThrough) {
  EXPECT_EQ(summary(read_messages_by_ids(path + ".none.sqlite", {"a"})),
            "error: " + stores::store_not_found_text("messages", path + ".none.sqlite"));
}

TEST(SqliteMessagesByIdsNesting, ADeeplyNestedPayloadIsListedAsStored) {
  const std::string deep = R"({"id":"deep","n":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string path = (fresh_dir("by-ids-deep") / "m.sqlite").string();
  auto db = testing::create_message_store(path, {{1, R"({"id":"a"})"}, {2, deep}});
  EXPECT_EQ(summary(read_messages_by_ids(path, {"deep", "a"})), "1 text missing 0");
}

class JsonLinesMessagesByIds : public ::testing::Test {
 protected:
  std::string store(const std::string& name, const std::string& content) {
    const auto file = fresh_dir(name) / "m.jsonl";
    write_file(file, content);
    return file.string();
  }
};

TEST_F(JsonLinesMessagesByIds, ListsFirstLinesInFileOrderAndCountsWhatIsMissing) {
  const std::string path = store("lines",
                                 "{\"id\":\"b\",\"n\":0}\n"
                                 "\n"
                                 "not json\r\n"
                                 "{\"id\":\"a\",\"n\":3}\r\n"
                                 "{\"id\":\"b\",\"n\":4}\n"
                                 "[\"a\"]\n"
                                 "{\"id\":7}\n"
                                 "{\"id\":\"rec-1\"}\n"
                                 "{\"id\":\" c\"}");
  const struct {
    Ids ids;
    std::string want;
  } cases[] = {
      {{"a", "b"}, "0 3 missing 0"},
      {{"b", " b"}, "0 missing 0"},
      {{"a", "x", "y"}, "3 missing 2"},
      {{"7"}, "missing 1"},
      // Trimmed ids are compared byte for byte, and no alias is resolved.
      {{" c"}, "missing 1"},
      {{"rec-1"}, "7 missing 0"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& id : c.ids) label += "[" + id + "]";
    EXPECT_EQ(summary(read_messages_by_ids(path, c.ids)), c.want) << label;
  }
  EXPECT_EQ(read_messages_by_ids(path, {"a"}).value_or("error"),
            R"({"ok":true,"messages":[{"_store_index":3,"id":"a","n":3}],"missing":0})");
}

// A line with bytes that are not UTF-8 is read with U+FFFD in their place:
// it fails nothing, and its id is found by the replaced text.
TEST_F(JsonLinesMessagesByIds, BytesThatAreNotUtf8ReadAsTheReplacementCharacter) {
  const std::string path = store("bad", "{\"id\":\"a\"}\n\xff\xfe\n{\"id\":\"b\xff\"}\n{\"id\":\"c\"}\n");
  EXPECT_EQ(summary(read_messages_by_ids(path, {"a"})), "0 missing 0");
  EXPECT_EQ(summary(read_messages_by_ids(path, {"c", "b\xEF\xBF\xBD", "b"})), "2 3 missing 1");
}

TEST_F(JsonLinesMessagesByIds, ADeeplyNestedLineIsReadWithoutRecursion) {
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  const std::string path = store("deep", "{\"id\":\"deep\",\"n\":" + nested + "}\n" + nested + "\n{\"id\":\"a\"}\n");
  EXPECT_EQ(summary(read_messages_by_ids(path, {"deep", "a"})), "text 2 missing 0");
}

TEST_F(JsonLinesMessagesByIds, AStoreThatCannotBeOpenedFails) {
  const auto dir = fresh_dir("folder");
  EXPECT_TRUE(summary(read_messages_by_ids((dir / "none.jsonl").string(), {"a"}))
                  .starts_with("error: Failed to open message store: "));
  EXPECT_TRUE(summary(read_messages_by_ids(dir.string(), {"a"})).starts_with("error: Failed to open message store: "));
}

}  // namespace
}  // namespace zarvo::messages
