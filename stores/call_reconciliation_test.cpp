#include "stores/call_reconciliation.hpp"

#include <gtest/gtest.h>

#include "platform/json/json.hpp"
#include "stores/message_migrations.hpp"
#include "stores/source_presence.hpp"
#include "stores/test_support.hpp"

namespace zarvo::stores {
namespace {

using testing::create_store;
using testing::dump_store;
using testing::exec;
using testing::fresh_dir;
using testing::rows;

const json kRecord = json::parse(R"({
  "artifact_type": "call", "platform": "Instagram", "id": "rec-1", "body": "Call Record",
  "sent": "2024-01-02 03:04:05 UTC", "thread_id": "t1", "author": "alice", "duration": "12", "missed": "false",
  "call_type": "audio", "evidence_sources": ["A"],
  "source_presence": {"present_in": ["A"], "missing_from": ["B", "C", 7]},
  "source_locations": [{"file": "a.html"}, {"file": "a.html"}], "participants": ["bob", "alice", 5]
})");

const json kMessage = json::parse(R"({
  "artifact_type": "call", "platform": "Instagram", "id": "msg-1", "body": "You missed an audio call",
  "sent": "2024-01-02T03:04:05Z", "thread_id": "t1", "author": "alice", "duration": "12", "missed": "false",
  "call_type": "audio", "evidence_sources": ["B"], "source_presence": {"present_in": ["B"], "missing_from": ["A", "D"]},
  "source_locations": [{"file": "b.html"}, {"file": "a.html"}], "participants": ["carol"], "extra": 1
})");

class CallReconciliation : public ::testing::Test {
 protected:
  void SetUp() override { db = create_store(fresh_dir("calls") / "messages.sqlite", "messages"); }

  void add(std::int64_t row_id, const json& payload) {
    add_text(row_id, json_text(payload), json_string_field(payload, "sent"));
  }
  void add_text(std::int64_t row_id, const std::string& payload, const std::string& sent = "") {
    auto insert = db.prepare(
        "INSERT INTO messages(row_id, message_id, sent, artifact_type, platform, payload) "
        "VALUES (?, ?, ?, 'call', 'Instagram', ?)");
    ASSERT_TRUE(insert && insert->bind_all({row_id, "m" + std::to_string(row_id), sent, payload}) && insert->run());
  }
  std::string payload_of(std::int64_t row_id) {
    return rows(db, "SELECT payload FROM messages WHERE row_id = " + std::to_string(row_id));
  }
  void gate() {
    auto done = migrate_message_chronology(db);
    ASSERT_TRUE(done) << done.error();
  }

  sqlite::Connection db;
};

TEST_F(CallReconciliation, FoldsTheRecordIntoTheCallMessage) {
  add(4, kRecord);
  add(9, kMessage);
  gate();

  EXPECT_EQ(rows(db, "SELECT row_id FROM messages"), "9");
  EXPECT_EQ(payload_of(9),
            R"({"artifact_type":"call","author":"alice","body":"You missed an audio call","call_type":"audio",)"
            R"("duration":"12","evidence_sources":["A","B"],"extra":1,"id":"msg-1","missed":"false",)"
            R"("participants":["alice","bob","carol"],"platform":"Instagram","sent":"2024-01-02T03:04:05Z",)"
            R"("source_locations":[{"file":"a.html"},{"file":"b.html"}],)"
            R"("source_presence":{"missing_from":["C","D"],"present_in":["A","B"]},)"
            R"("source_record_ids":["rec-1","msg-1"],)"
            R"("source_records":[{"artifact_type":"call","author":"alice","body":"Call Record","call_type":"audio",)"
            R"("duration":"12","evidence_sources":["A"],"id":"rec-1","missed":"false",)"
            R"("participants":["bob","alice",5],"platform":"Instagram","sent":"2024-01-02 03:04:05 UTC",)"
            R"("source_locations":[{"file":"a.html"},{"file":"a.html"}],)"
            R"("source_presence":{"missing_from":["B","C",7],"present_in":["A"]},"thread_id":"t1"},)"
            R"({"artifact_type":"call","author":"alice","body":"You missed an audio call","call_type":"audio",)"
            R"("duration":"12","evidence_sources":["B"],"extra":1,"id":"msg-1","missed":"false",)"
            R"("participants":["carol"],"platform":"Instagram","sent":"2024-01-02T03:04:05Z",)"
            R"("source_locations":[{"file":"b.html"},{"file":"a.html"}],)"
            R"("source_presence":{"missing_from":["A","D"],"present_in":["B"]},"thread_id":"t1"}],)"
            R"("thread_id":"t1"})");
  // The rows as they were, the other columns of the message row untouched.
  EXPECT_EQ(rows(db, "SELECT row_id, message_id, payload FROM zarvo_call_originals ORDER BY row_id"),
            "4|m4|" + json_text(kRecord) + "\n9|m9|" + json_text(kMessage));
  EXPECT_EQ(rows(db, "SELECT message_id, sent_sort FROM messages"), "m9|2024-01-02T03:04:05");
  EXPECT_EQ(rows(db, "SELECT alias, message_id FROM zarvo_message_aliases"), "rec-1|msg-1");
  EXPECT_EQ(resolve_message_alias(db, "rec-1"), "msg-1");
  EXPECT_EQ(resolve_message_alias(db, "msg-1"), "msg-1");

  const std::string once = dump_store(db);
  gate();
  EXPECT_EQ(dump_store(db), once);
}

TEST_F(CallReconciliation, PairsThatAreNotOneCallSeenTwiceStayApart) {
  struct Case {
    const char* name;
    json record_patch, message_patch;
    bool second_record;
  } cases[] = {
      {"shared source", json::object(), {{"evidence_sources", {"A", "B"}}}, false},
      {"no sources", {{"evidence_sources", nullptr}, {"source_presence", nullptr}}, json::object(), false},
      {"two records", json::object(), json::object(), true},
      {"lower-case platform", {{"platform", "instagram"}}, {{"platform", "instagram"}}, false},
      {"numeric duration", {{"duration", 12}}, {{"duration", 12}}, false},
      {"undated", {{"sent", "yesterday"}}, {{"sent", "yesterday"}}, false},
      {"other times", json::object(), {{"sent", "2024-01-02T03:04:06Z"}}, false},
      {"other call kind", json::object(), {{"call_type", "video"}}, false},
      {"not a call text", json::object(), {{"body", "Call started"}}, false},
  };
  for (const auto& c : cases) {
    SetUp();
    json record = kRecord, message = kMessage;
    record.merge_patch(c.record_patch);
    message.merge_patch(c.message_patch);
    add(1, record);
    add(2, message);
    if (c.second_record) add(3, record);
    const std::string before = rows(db, "SELECT row_id, payload FROM messages ORDER BY row_id");
    gate();
    EXPECT_EQ(rows(db, "SELECT row_id, payload FROM messages ORDER BY row_id"), before) << c.name;
    EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM zarvo_call_originals"), "0") << c.name;
    EXPECT_EQ(rows(db, "SELECT name FROM zarvo_store_migrations WHERE name = 'meta_call_labels_v1'"),
              "meta_call_labels_v1");
  }
}

TEST_F(CallReconciliation, BrokenCallRowsAreSkippedNotFatal) {
  add_text(1, "{not json");
  exec(db, "INSERT INTO messages(row_id, artifact_type, payload) VALUES (2, 'call', x'7b7d')");
  add(3, kRecord);
  add(4, kMessage);
  gate();
  EXPECT_EQ(rows(db, "SELECT row_id FROM messages ORDER BY row_id"), "1\n2\n4");
  EXPECT_EQ(payload_of(1), "{not json");
}

TEST_F(CallReconciliation, ARecordWithoutAnIdLeavesNoAlias) {
  json record = kRecord;
  record.erase("id");
  add(1, record);
  add(2, kMessage);
  gate();
  EXPECT_EQ(rows(db, "SELECT row_id FROM messages"), "2");
  EXPECT_EQ(json::parse(payload_of(2))["source_record_ids"], json({"", "msg-1"}));
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM zarvo_message_aliases"), "0");
  EXPECT_EQ(resolve_message_alias(db, ""), "");
}

TEST_F(CallReconciliation, AFailedMergeIsRolledBackWhole) {
  add(1, kRecord);
  add(2, kMessage);
  exec(db, "CREATE TRIGGER keep BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT, 'rows are kept'); END");
  auto failed = migrate_message_chronology(db);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "rows are kept");
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE name LIKE 'zarvo_%' ORDER BY name"),
            "zarvo_store_migrations");
  EXPECT_EQ(rows(db, "SELECT name FROM zarvo_store_migrations"), "chronology_identity_v1");
  EXPECT_EQ(payload_of(2), json_text(kMessage));

  exec(db, "DROP TRIGGER keep");
  gate();
  EXPECT_EQ(rows(db, "SELECT row_id FROM messages"), "2");
}

TEST_F(CallReconciliation, AStoreWithoutCallsIsStillMarked) {
  gate();
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE name LIKE 'zarvo_%' ORDER BY name"),
            "zarvo_call_original_row\nzarvo_call_originals\nzarvo_message_aliases\nzarvo_store_migrations");
  EXPECT_EQ(rows(db, "SELECT name FROM zarvo_store_migrations ORDER BY name"),
            "chronology_identity_v1\nmeta_call_labels_v1");
}

TEST(CallReconciliationSchema, WithoutArtifactTypeNothingIsCreatedOrMarked) {
  auto db = create_store(fresh_dir("no-artifact") / "messages.sqlite", "messages");
  exec(db, "ALTER TABLE messages DROP COLUMN artifact_type");
  auto done = migrate_message_chronology(db);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'zarvo_%'"),
            "zarvo_store_migrations");
  EXPECT_EQ(rows(db, "SELECT name FROM zarvo_store_migrations"), "chronology_identity_v1");
}

TEST(ResolveMessageAlias, OneStepAndNeverAFailure) {
  auto db = create_store(fresh_dir("aliases") / "messages.sqlite", "messages");
  EXPECT_EQ(resolve_message_alias(db, "a"), "a");
  exec(db,
       "CREATE TABLE zarvo_message_aliases(alias TEXT PRIMARY KEY, message_id TEXT NOT NULL);"
       "INSERT INTO zarvo_message_aliases VALUES ('a', 'b'), ('b', 'c')");
  EXPECT_EQ(resolve_message_alias(db, "a"), "b");
  EXPECT_EQ(resolve_message_alias(db, "b"), "c");
  EXPECT_EQ(resolve_message_alias(db, "z"), "z");
}

TEST(PresenceSetContains, KeepsOnlyStringsOutsideTheSet) {
  const std::set<std::string> sources = {"A", "B"};
  EXPECT_EQ(presence_set_contains("C", sources), "C");
  EXPECT_EQ(presence_set_contains("A", sources), std::nullopt);
  EXPECT_EQ(presence_set_contains(7, sources), std::nullopt);
  EXPECT_EQ(presence_set_contains(nullptr, sources), std::nullopt);
}

}  // namespace
}  // namespace zarvo::stores
