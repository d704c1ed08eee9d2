#include "stores/merge_records.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "stores/merge_testing.hpp"

namespace zarvo::stores {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(MergeRecordStores, AddsTheEarlierRecordsTheNewerStoreLacksByBucketAndIdentity) {
  auto pair = merge_pair("records", "records");
  exec(pair.existing_db,
       "INSERT INTO records(bucket, identity, sort_key, payload) VALUES "
       "('calls', 'c1', 'old', '{\"old\":true}'),"  // held by the newer store: its own row stays
       "('calls', 'c2', '', '{}'),"
       "('texts', 'c1', '', '{}'),"                                             // same identity in another bucket
       "('texts', 'dup', '', '{\"n\":1}'), ('texts', 'dup', '', '{\"n\":2}'),"  // both join
       "('', 'e', '', '{}');"
       "INSERT INTO store_meta VALUES ('owner_key', 'earlier')");
  exec(pair.incoming_db,
       "INSERT INTO records(bucket, identity, sort_key, payload) VALUES "
       "('calls', 'c1', 'new', '{\"old\":false}'), ('', 'e', '', '{}');"
       "INSERT INTO store_meta VALUES ('owner_key', 'acct:7')");
  pair.close();
  const std::string existing_before = dump_at(pair.existing);
  const std::string incoming_before = dump_at(pair.incoming);

  const json reply = reply_json(merge_record_stores(pair.existing_path(), pair.incoming_path()));
  const std::string path = reply.value("path", "");
  EXPECT_EQ(fs::path(path).parent_path(), fs::canonical(pair.dir));
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("incoming-merged-[0-9a-f]{12}\\.sqlite")))
      << path;
  EXPECT_EQ(reply, json({{"buckets", {{"calls", 2}, {"texts", 3}}}, {"count", 6}, {"path", path}}));

  sqlite::Connection merged = open_store(path);
  EXPECT_EQ(rows(merged, "SELECT quote(bucket), identity, sort_key, payload FROM records ORDER BY row_id"),
            "'calls'|c1|new|{\"old\":false}\n''|e||{}\n"
            "'calls'|c2||{}\n'texts'|c1||{}\n'texts'|dup||{\"n\":1}\n'texts'|dup||{\"n\":2}");
  EXPECT_EQ(rows(merged, "SELECT value FROM store_meta WHERE key = 'owner_key'"), "merged:acct:7");
  EXPECT_EQ(rows(merged, "SELECT name FROM sqlite_master WHERE name = 'records_identity_idx'"), "records_identity_idx");

  EXPECT_EQ(dump_at(pair.existing), existing_before);
  EXPECT_EQ(dump_at(pair.incoming), incoming_before);
}

TEST(MergeRecordStores, TheSameStoreOnBothSidesIsDescribedAsItIs) {
  auto pair = merge_pair("records-same", "records");
  exec(pair.incoming_db, "INSERT INTO records(bucket, identity, payload) VALUES ('b', '1', '{}'), ('b', '2', '{}')");
  pair.close();
  const std::string before = dump_at(pair.incoming);
  // Another spelling of the same file.
  const std::string other_form = (pair.dir / "." / "incoming.sqlite").string();
  const json reply = reply_json(merge_record_stores(other_form, pair.incoming_path()));
  EXPECT_EQ(reply, json({{"buckets", {{"b", 2}}}, {"count", 2}, {"path", fs::canonical(pair.incoming).string()}}));
  EXPECT_EQ(file_names(pair.dir), (std::vector<std::string>{"existing.sqlite", "incoming.sqlite"}));
  EXPECT_EQ(dump_at(pair.incoming), before);
}

TEST(MergeRecordStores, BucketsThatCannotBeReadAsTextAreLeftOut) {
  auto pair = merge_pair("records-buckets", "records");
  exec(pair.incoming_db,
       "INSERT INTO records(bucket, identity, payload) VALUES (x'6869', '1', '{}'), ('b', '2', '{}')");
  pair.close();
  const json reply = reply_json(merge_record_stores(pair.existing_path(), pair.incoming_path()));
  EXPECT_EQ(reply.at("buckets"), json({{"b", 1}}));
  EXPECT_EQ(reply.at("count"), 2);
}

TEST(MergeRecordStores, FailuresNameTheirStep) {
  auto pair = merge_pair("records-fail", "records");
  exec(pair.existing_db, "DROP TABLE records");
  exec(pair.incoming_db, "INSERT INTO records(bucket, identity, payload) VALUES ('b', '1', '{}')");
  pair.close();
  const std::string missing = (pair.dir / "missing.sqlite").string();
  ASSERT_NO_FATAL_FAILURE(testing::expect_failures(
      merge_record_stores, {
                               {missing, pair.incoming_path(),
                                "Failed to locate existing record store: No such file or directory (os error 2)"},
                               {pair.incoming_path(), missing,
                                "Failed to locate incoming record store: No such file or directory (os error 2)"},
                               {pair.existing_path(), pair.incoming_path(),
                                "Failed to merge record stores: no such table: previous_store.records"},
                           }));
  EXPECT_FALSE(fs::exists(missing));
  // Only the failed merge made a copy; it keeps the newer rows and the index.
  auto names = file_names(pair.dir);
  ASSERT_EQ(names.size(), 3u);
  ASSERT_NE(names[1].find("-merged-"), std::string::npos);
  sqlite::Connection copy = open_store(pair.dir / names[1]);
  EXPECT_EQ(rows(copy, "SELECT identity FROM records"), "1");
  EXPECT_EQ(rows(copy, "SELECT name FROM sqlite_master WHERE name = 'records_identity_idx'"), "records_identity_idx");
}

TEST(MergeIpLogStores, AddsEarlierRowsByAddressTimeKindAndSource) {
  auto pair = merge_pair("ip-logs", "ip_logs");
  exec(pair.existing_db,
       "INSERT INTO ip_logs(ip, port, kind, source, time, time_sort, payload) VALUES "
       "('1.1.1.1', '80', 'login', 'a', 't1', '2024-01-01T00:00:00', 'old'),"  // held
       "('1.1.1.1', '80', 'login', 'b', 't1', '2024-01-01T00:00:00', '{}'),"   // another source
       "('2.2.2.2', '', 'login', 'a', 't0', '2023-05-01T00:00:00', '{}'),"     // the earliest
       "('3.3.3.3', '', 'login', 'a', 'never', '!', '{}')");
  exec(pair.incoming_db,
       "INSERT INTO ip_logs(ip, port, kind, source, time, time_sort, payload) VALUES "
       "('1.1.1.1', '443', 'login', 'a', 't1', '2024-01-01T00:00:00', 'new'),"
       "('1.1.1.1', '', 'logout', 'z', 't9', '2024-09-01T00:00:00', '{}'),"  // the latest
       "('4.4.4.4', '', 'login', 'a', '', '', '{}')");
  pair.close();
  const json reply = reply_json(merge_ip_log_stores(pair.existing_path(), pair.incoming_path()));
  const std::string path = reply.value("path", "");
  EXPECT_EQ(reply, json({{"count", 6},
                         {"first_seen", "t0"},
                         {"first_seen_source", "a"},
                         {"last_seen", "t9"},
                         {"last_seen_source", "z"},
                         {"path", path},
                         {"unique_ips", 4}}));
  sqlite::Connection merged = open_store(path);
  EXPECT_EQ(rows(merged, "SELECT ip, port, source, payload FROM ip_logs ORDER BY row_id"),
            "1.1.1.1|443|a|new\n1.1.1.1||z|{}\n4.4.4.4||a|{}\n1.1.1.1|80|b|{}\n2.2.2.2||a|{}\n3.3.3.3||a|{}");
  EXPECT_EQ(rows(merged, "SELECT name FROM sqlite_master WHERE name = 'ip_logs_merge_idx'"), "ip_logs_merge_idx");
}

TEST(MergeIpLogStores, StoresWithoutADatedRowAnswerWithoutSeenTimes) {
  auto pair = merge_pair("ip-undated", "ip_logs");
  exec(pair.existing_db, "INSERT INTO ip_logs(ip, time, time_sort, payload) VALUES ('1.1.1.1', 'x', '!', '{}')");
  exec(pair.incoming_db, "INSERT INTO ip_logs(ip, time, time_sort, payload) VALUES ('1.1.1.1', 'y', '', '{}')");
  pair.close();
  const json reply = reply_json(merge_ip_log_stores(pair.existing_path(), pair.incoming_path()));
  EXPECT_EQ(reply, json({{"count", 2}, {"path", reply.value("path", "")}, {"unique_ips", 1}}));
}

TEST(MergeIpLogStores, FailuresNameTheirStep) {
  auto pair = merge_pair("ip-fail", "ip_logs");
  exec(pair.existing_db, "ALTER TABLE ip_logs DROP COLUMN source_detail");
  pair.close();
  const std::string missing = (pair.dir / "missing.sqlite").string();
  ASSERT_NO_FATAL_FAILURE(testing::expect_failures(
      merge_ip_log_stores, {
                               {missing, pair.incoming_path(),
                                "Failed to locate existing IP log store: No such file or directory (os error 2)"},
                               {pair.incoming_path(), missing,
                                "Failed to locate incoming IP log store: No such file or directory (os error 2)"},
                               {pair.existing_path(), pair.incoming_path(),
                                "Failed to merge IP log stores: no such column: old.source_detail"},
                           }));
}

}  // namespace
}  // namespace zarvo::stores
