#include "messages/parsed_stores.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "backend_runner/fake_backend.hpp"
#include "messages/message_page.hpp"
#include "messages/query_cache.hpp"
#include "messages/test_messages.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::fresh_dir;
using stores::testing::rows;
using stores::testing::write_file;
using testing::page_indexes;

const std::function<bool()> kNeverCancelled = [] { return false; };

TEST(ParsedStores, AParsedStoreIsReadWithoutAnyPreparation) {
  const auto run = fresh_dir("parsed-run");
  const auto folder = run / "message-stores";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "meta-0a1b.sqlite").string();
  {
    auto db = testing::create_message_store(
        path, {{1, R"({"id":"a","body":"later","sent":"2024-03-02T10:00:00Z","direction":"outgoing"})"},
               {2, R"({"id":"b","body":"earlier hello","sent":"2024-03-01T10:00:00Z","platform":"Instagram"})"}});
  }
  write_file(folder / "broken.sqlite", "not a database");
  write_file(folder / "notes.txt", "not a store");

  backend_runner::testing::RecordingSink events;
  prepare_parsed_message_stores(run, events, kNeverCancelled);

  auto db = stores::testing::open_store(path);
  EXPECT_EQ(rows(db, "SELECT name FROM zarvo_store_migrations ORDER BY name"),
            "chronology_identity_v1\ncontent_missing_v1\ndirection_v1\nmessage_text_v1\nmessage_text_v2\n"
            "meta_call_labels_v1");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM messages WHERE sent_sort = ''"), "0");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'zarvo_message_text'"), "1");

  // Its first page, first search and a filter write nothing to it.
  const std::string before = store_freshness_stamp(path);
  const auto page = [&](const char* filter) {
    return page_indexes(
        read_message_page(make_message_page_request(path, "", 0, 10, false, std::nullopt, testing::filter_of(filter))));
  };
  EXPECT_EQ(page("{}"), "2 1 total 2");
  EXPECT_EQ(page(R"({"search":"hello"})"), "2 total 1");
  EXPECT_EQ(page(R"({"directionFilter":"outgoing"})"), "1 total 1");
  EXPECT_EQ(store_freshness_stamp(path), before);

  // Each store is told on its turn by the platform its messages name (none
  // for the broken one, which is left), never by the program's own path of
  // it; while a store is prepared its stages count its rows, and the share of
  // all the stores only grows.
  const auto seen = events.events();
  ASSERT_GE(seen.size(), 3u);
  std::vector<std::string> turns, stages;
  double share = 0;
  for (const auto& [name, payload] : seen) {
    EXPECT_EQ(name, "parse-progress");
    EXPECT_EQ(payload["stage"], "Preparing messages for reading");
    EXPECT_FALSE(payload.contains("current_path")) << payload.dump();
    EXPECT_GE(payload["fraction"].get<double>(), share);
    share = payload["fraction"].get<double>();
    if (payload["artifact"] == "") {
      EXPECT_EQ(payload["total"], 0);
      turns.push_back(payload["provider"].get<std::string>());
    } else {
      EXPECT_EQ(payload["total"], 2) << payload.dump();
      stages.push_back(payload["artifact"].get<std::string>() + " " + std::to_string(payload["current"].get<int>()));
    }
  }
  EXPECT_EQ(turns, (std::vector<std::string>{"", "Instagram", ""}));
  EXPECT_EQ(stages,
            (std::vector<std::string>{
                "Ordering messages by time 0", "Ordering messages by time 2", "Removing messages stored twice 0",
                "Removing messages stored twice 2", "Joining calls recorded twice 0", "Joining calls recorded twice 2",
                "Reading message directions 0", "Reading message directions 2", "Marking messages without content 0",
                "Marking messages without content 2", "Building the search table 0", "Building the search table 2"}));
  EXPECT_EQ(seen.back().second["fraction"], 1.0);
}

TEST(ParsedStores, AnswersTheStoresWhoseRowsThePreparationChanged) {
  const auto run = fresh_dir("parsed-calls");
  const auto folder = run / "message-stores";
  std::filesystem::create_directories(folder);
  const std::string calls = (folder / "meta-calls.sqlite").string();
  const std::string plain = (folder / "meta-plain.sqlite").string();
  {
    // One call seen twice: as a call record and as the call's message, in two sources.
    auto db = stores::testing::create_store(calls, "messages");
    for (const auto& [row_id, body, source] :
         {std::tuple{1, "Call Record", "A"}, std::tuple{2, "You missed an audio call", "B"}}) {
      const std::string payload = json{
          {"artifact_type", "call"},
          {"platform", "Instagram"},
          {"id", "c" + std::to_string(row_id)},
          {"body", body},
          {"sent", "2024-01-02T03:04:05Z"},
          {"thread_id", "t1"},
          {"author", "alice"},
          {"duration", "12"},
          {"missed", "false"},
          {"call_type", "audio"},
          {"evidence_sources",
           {source}}}.dump();
      auto insert = db.prepare(
          "INSERT INTO messages(row_id, message_id, sent, artifact_type, platform, payload) VALUES (?, ?, ?, 'call', 'Instagram', ?)");
      ASSERT_TRUE(insert && insert->bind_all({row_id, "m" + std::to_string(row_id), "2024-01-02T03:04:05Z", payload}) &&
                  insert->run());
    }
    testing::create_message_store(plain, {{1, R"({"id":"a","body":"hello","sent":"2024-03-01T10:00:00Z"})"}});
  }
  backend_runner::testing::RecordingSink events;
  EXPECT_EQ(prepare_parsed_message_stores(run, events, kNeverCancelled),
            (std::map<std::string, std::int64_t>{{calls, 1}}));
}

TEST(ParsedStores, ARunWithoutMessageStoresReportsNothing) {
  backend_runner::testing::RecordingSink events;
  EXPECT_TRUE(prepare_parsed_message_stores(fresh_dir("parsed-empty"), events, kNeverCancelled).empty());
  EXPECT_TRUE(events.events().empty());
}

TEST(ParsedStores, TheParsesCancelStopsThePreparationWhereItIs) {
  const auto run = fresh_dir("parsed-cancel");
  const auto folder = run / "message-stores";
  std::filesystem::create_directories(folder);
  std::vector<std::string> paths;
  for (const char* name : {"a.sqlite", "b.sqlite"}) {
    paths.push_back((folder / name).string());
    testing::create_message_store(paths.back(), {{1, R"({"id":"a","body":"hello","sent":"2024-03-01T10:00:00Z"})"}});
  }
  backend_runner::testing::RecordingSink events;
  // Cancelled once the first store's turn was reported.
  const std::function<bool()> cancelled = [&] { return !events.events().empty(); };
  EXPECT_TRUE(prepare_parsed_message_stores(run, events, cancelled).empty());
  EXPECT_EQ(events.events().size(), 1u);
  for (const auto& path : paths) {
    auto db = stores::testing::open_store(path);
    EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'zarvo_store_migrations'"), "0") << path;
  }
}

}  // namespace
}  // namespace zarvo::messages
