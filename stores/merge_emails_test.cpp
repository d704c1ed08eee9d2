/*
 * Runs the e-mail merge and the domain tally on small stores made in fresh folders. Most merge
 * tests fill the two stores of a pair through its open connections, close the pair, merge by path,
 * and then reopen the incoming file to see what it holds. They cover which e-mails count as
 * already held, how bodies are carried, what the reply says, and that a failed merge changes
 * nothing. The last test calls the tally directly, without a merge.
 */
#include "stores/merge_emails.hpp"

#include <gtest/gtest.h>

#include "stores/merge_testing.hpp"

namespace zarvo::stores {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Names only the id and the payload, leaving the other columns to their defaults, so it also works
// on tables that a test has altered. A failed assertion here returns from this helper only; the
// calling test runs on.
void insert_emails(sqlite::Connection& db, std::initializer_list<std::pair<const char*, sqlite::Value>> emails) {
  auto statement = db.prepare("INSERT INTO emails(email_id, payload) VALUES (?, ?)");
  ASSERT_TRUE(statement);
  for (const auto& [id, payload] : emails) {
    ASSERT_TRUE(statement->bind_all({id, payload}));
    auto done = statement->run();
    ASSERT_TRUE(done) << done.error().message;
  }
}

// The e-mails of the earlier store that joined the newer one, by id.
std::string added_after_merge(const testing::MergePair& pair) {
  // The error is read only when the check fails, as the streamed part of EXPECT_TRUE is not
  // evaluated otherwise.
  auto reply = merge_email_stores(pair.existing_path(), pair.incoming_path());
  EXPECT_TRUE(reply) << reply.error();
  sqlite::Connection db = open_store(pair.incoming);
  // Joined rows get row ids in the order they were inserted, so the ids come out in the order of
  // the earlier store. Newer rows are left out by their "new" names.
  return rows(db, "SELECT email_id FROM emails WHERE email_id LIKE 'old%' ORDER BY row_id");
}

TEST(MergeEmailStores, AnEmailIsKnownByItsPayloadDigest) {
  auto pair = merge_pair("emails", "emails");
  // new1 is the partner of old-same and new2 that of old-bytes; the other five earlier e-mails
  // have none.
  insert_emails(pair.incoming_db, {{"new1", R"({"subject":"hi","to":["a","b"],"id":"n1","source_file":"x.mbox"})"},
                                   {"new2", "not json"}});
  insert_emails(pair.existing_db,
                {
                    // Only the source members, the key order and the white space differ: held.
                    {"old-same", R"( { "to" : ["a","b"], "subject":"hi", "id":"o1", "source_row": 4, "source_name":"n",
                                      "source_table":"t" } )"},
                    {"old-order", R"({"subject":"hi","to":["b","a"]})"},  // array order counts
                    {"old-nested-id", R"({"subject":"hi","to":["a","b"],"n":{"id":1}})"},
                    {"old-bytes", "not json"},               // the same bytes: held
                    {"old-space", "not json "},              // one more space: another e-mail
                    {"old-dup", R"({"subject":"twice"})"},   // equal e-mails of the earlier
                    {"old-dup2", R"({"subject":"twice"})"},  // store all join
                });
  pair.close();
  EXPECT_EQ(added_after_merge(pair), "old-order\nold-nested-id\nold-space\nold-dup\nold-dup2");
}

// An e-mail table whose payload keeps whatever type it is given.
constexpr const char* kLoosePayloads =
    "DROP TABLE emails; CREATE TABLE emails (row_id INTEGER PRIMARY KEY, email_id TEXT NOT NULL, "
    "date_utc TEXT NOT NULL DEFAULT '', date_raw TEXT NOT NULL DEFAULT '', from_addr TEXT NOT NULL DEFAULT '', "
    "to_addr TEXT NOT NULL DEFAULT '', subject TEXT NOT NULL DEFAULT '', domains TEXT NOT NULL DEFAULT '', "
    "public_ips TEXT NOT NULL DEFAULT '', payload)";

TEST(MergeEmailStores, PayloadsWithoutBytesShareTheDigestOfEmptyInput) {
  // The payload "{}" has bytes of its own, so none of the three earlier rows is held and all join.
  // A real number, an empty text and NULL each digest as empty input, so one such row in the newer
  // store holds back all three.
  struct Case {
    std::vector<std::pair<const char*, sqlite::Value>> incoming;
    const char* added;
  } cases[] = {
      {{{"new", "{}"}}, "old-null\nold-number\nold-empty"},
      {{{"new", 5.5}}, ""},
      {{{"new", ""}}, ""},
      {{{"new", nullptr}}, ""},
  };
  for (const auto& c : cases) {
    auto pair = merge_pair("emails-empty", "emails");
    // The untyped payload column matters here: a TEXT column would store 7 as the text "7", which
    // has bytes to digest.
    for (auto* db : {&pair.incoming_db, &pair.existing_db}) exec(*db, kLoosePayloads);
    // insert_emails takes an initializer_list, which cannot be made from a vector, so the rows go
    // in one at a time.
    for (const auto& [id, payload] : c.incoming) insert_emails(pair.incoming_db, {{id, payload}});
    insert_emails(pair.existing_db, {{"old-null", nullptr}, {"old-number", std::int64_t{7}}, {"old-empty", ""}});
    pair.close();
    EXPECT_EQ(added_after_merge(pair), c.added);
  }
}

TEST(MergeEmailStores, ChangesTheIncomingStoreInPlaceAndCarriesBodies) {
  auto pair = merge_pair("emails-in-place", "emails");
  // e1 has a body in both stores with different text, which shows whose body wins.
  exec(pair.incoming_db,
       "INSERT INTO emails(email_id, date_utc, domains, payload) VALUES ('e1', '2024', 'a.com b.com', '{\"n\":1}');"
       "INSERT INTO email_bodies VALUES ('e1', 'newer body')");
  exec(pair.existing_db,
       "INSERT INTO emails(email_id, date_utc, date_raw, from_addr, to_addr, subject, domains, public_ips, payload) "
       "VALUES ('e2', '2023', 'raw', 'f', 't', 's', 'A.com\u3000a.com', '1.2.3.4', '{\"n\":2}');"
       "INSERT INTO email_bodies VALUES ('e1', 'older body'), ('e2', 'body two'), ('e9', 'no e-mail of its own')");
  pair.close();
  // Compared again at the end, since the attached earlier store must only be read.
  const std::string existing_before = dump_at(pair.existing);

  const json reply = reply_json(merge_email_stores(pair.existing_path(), pair.incoming_path()));
  // The tally spans both stores: a.com is named once in each, which makes 2. A.com stays apart
  // because case counts, and it precedes b.com as "A" sorts before "b" in bytes. The ideographic
  // space U+3000 separates domains like any other white space.
  json expected = json::parse(R"({"count":2,"top_domains":[{"count":2,"domain":"a.com"},)"
                              R"({"count":1,"domain":"A.com"},{"count":1,"domain":"b.com"}]})");
  // The reply gives the resolved path, which differs from the pair's own path if a folder above it
  // is a symbolic link.
  expected["path"] = fs::canonical(pair.incoming).string();
  EXPECT_EQ(reply, expected);
  // No merged copy and no journal or log file may stay beside the two stores.
  EXPECT_EQ(file_names(pair.dir), (std::vector<std::string>{"existing.sqlite", "incoming.sqlite"}));
  sqlite::Connection db = open_store(pair.incoming);
  EXPECT_EQ(rows(db,
                 "SELECT row_id, email_id, date_utc, date_raw, from_addr, to_addr, subject, domains, public_ips, "
                 "payload FROM emails ORDER BY row_id"),
            "1|e1|2024|||||a.com b.com||{\"n\":1}\n2|e2|2023|raw|f|t|s|A.com\u3000a.com|1.2.3.4|{\"n\":2}");
  EXPECT_EQ(rows(db, "SELECT email_id, html_z FROM email_bodies ORDER BY email_id"),
            "e1|newer body\ne2|body two\ne9|no e-mail of its own");
  EXPECT_EQ(dump_at(pair.existing), existing_before);
}

TEST(MergeEmailStores, BodiesAreCarriedOnlyWhenTheEarlierStoreHasThem) {
  // Without earlier bodies the newer store is left alone: its empty table stays, and a missing one
  // is not made. With them, the table is created when the newer store lacks it.
  struct Case {
    bool earlier_has_bodies, newer_has_bodies;
    const char* bodies;  // "absent" when the merged store has no table
  } cases[] = {
      {false, true, ""},
      {false, false, "absent"},
      {true, false, "e1|z"},
  };
  for (const auto& c : cases) {
    auto pair = merge_pair("emails-bodies", "emails");
    if (c.earlier_has_bodies)
      exec(pair.existing_db, "INSERT INTO email_bodies VALUES ('e1', 'z')");
    else
      exec(pair.existing_db, "DROP TABLE email_bodies");
    if (!c.newer_has_bodies) exec(pair.incoming_db, "DROP TABLE email_bodies");
    pair.close();
    ASSERT_TRUE(merge_email_stores(pair.existing_path(), pair.incoming_path()));
    sqlite::Connection db = open_store(pair.incoming);
    // Looked up first, because selecting from a missing table would be an error and not an empty
    // answer.
    const bool present = rows(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'email_bodies'") == "1";
    EXPECT_EQ(present ? rows(db, "SELECT email_id, html_z FROM email_bodies") : "absent", c.bodies);
  }
}

TEST(MergeEmailStores, AFailedMergeLeavesTheIncomingStoreAsItWas) {
  auto pair = merge_pair("emails-fail", "emails");
  // The merge names each column it copies, so its insert fails on this store after the digest
  // table has been filled, with the transaction already open.
  exec(pair.existing_db, "ALTER TABLE emails DROP COLUMN public_ips");
  insert_emails(pair.existing_db, {{"old", "{}"}});
  insert_emails(pair.incoming_db, {{"new", "{\"a\":1}"}});
  pair.close();
  const std::string before = dump_at(pair.incoming);
  auto reply = merge_email_stores(pair.existing_path(), pair.incoming_path());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to merge email stores: no such column: old.public_ips");
  // The transaction ended without a commit, so neither rows nor tables of the incoming store
  // differ.
  EXPECT_EQ(dump_at(pair.incoming), before);
}

TEST(MergeEmailStores, FailuresNameTheirStep) {
  auto pair = merge_pair("emails-steps", "emails");
  pair.close();
  // A folder passes the locate step, since resolving a path only needs it to exist. The failure
  // then comes from opening it as the incoming store or attaching it as the earlier one.
  fs::create_directory(pair.dir / "folder.sqlite");
  const std::string missing = (pair.dir / "missing.sqlite").string();
  ASSERT_NO_FATAL_FAILURE(testing::expect_failures(
      merge_email_stores,
      {
          {missing, pair.incoming_path(),
           "Failed to locate existing email store: No such file or directory (os error 2)"},
          {pair.existing_path(), missing,
           "Failed to locate incoming email store: No such file or directory (os error 2)"},
          {pair.existing_path(), (pair.dir / "folder.sqlite").string(),
           "Failed to open incoming email store: unable to open database file"},
          {(pair.dir / "folder.sqlite").string(), pair.incoming_path(),
           "Failed to attach previous store: unable to open database: " + (pair.dir / "folder.sqlite").string()},
      }));
}

TEST(MergeEmailStores, TheSameStoreOnBothSidesIsDescribedAsItIs) {
  auto pair = merge_pair("emails-same", "emails");
  exec(pair.incoming_db, "INSERT INTO emails(email_id, domains, payload) VALUES ('e', 'x.org', '{}')");
  pair.close();
  // With one file on both sides nothing is attached or inserted, so the single e-mail and its
  // domain are still counted once.
  testing::expect_same_store_described(pair, merge_email_stores,
                                       json({{"count", 1},
                                             {"path", fs::canonical(pair.incoming).string()},
                                             {"top_domains", {{{"count", 1}, {"domain", "x.org"}}}}}));
}

TEST(TopEmailDomains, MostFrequentFirstThenInByteOrderAndAtMost25) {
  auto db = testing::create_store(testing::fresh_dir("domains") / "emails.sqlite", "emails");
  exec(db,
       "INSERT INTO emails(email_id, domains, payload) VALUES "
       "('1', 'c.com b.com a.com', '{}'), ('2', 'c.com  c.com\tb.com', '{}'), ('3', 'a.com c.com c.com', '{}'),"
       "('4', '', '{}'), ('5', x'782e636f6d', '{}')");  // a blob is not read as text
  // c.com is named 1, 2 and 2 times in the first three rows, which makes 5: repeats within one
  // e-mail count. a.com and b.com have 2 each and fall back to byte order.
  auto top = top_email_domains(db);
  // DomainCount has no equality operator, so the entries are compared as pairs.
  std::vector<std::pair<std::string, std::int64_t>> got;
  for (const auto& d : top) got.emplace_back(d.domain, d.count);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{{"c.com", 5}, {"a.com", 2}, {"b.com", 2}}));

  exec(db, "DELETE FROM emails");
  auto insert = db.prepare("INSERT INTO emails(email_id, domains, payload) VALUES ('x', ?, '{}')");
  ASSERT_TRUE(insert);
  // Row i names one domain i + 1 times, from d100.com once to d129.com 30 times. The best 25
  // therefore end at d105.com with 6, and d100.com to d104.com are cut.
  for (int i = 0; i < 30; ++i) {
    std::string domains;
    for (int n = 0; n <= i; ++n) domains += " d" + std::to_string(100 + i) + ".com";
    ASSERT_TRUE(insert->bind_all({std::string_view(domains)}) && insert->run());
  }
  top = top_email_domains(db);
  ASSERT_EQ(top.size(), 25u);
  EXPECT_EQ(top.front().domain, "d129.com");
  EXPECT_EQ(top.front().count, 30);
  EXPECT_EQ(top.back().domain, "d105.com");

  // Without the table the query cannot be prepared, and the tally answers with an empty list
  // instead of an error.
  exec(db, "DROP TABLE emails");
  EXPECT_TRUE(top_email_domains(db).empty());
}

}  // namespace
}  // namespace zarvo::stores
