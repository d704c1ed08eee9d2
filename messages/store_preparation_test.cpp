#include "messages/store_preparation.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "messages/commands.hpp"
#include "messages/message_page.hpp"
#include "messages/query_cache.hpp"
#include "messages/test_messages.hpp"
#include "shell/dispatch/dispatcher.hpp"
#include "shell/dispatch/runtime.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::open_store;
using stores::testing::rows;
namespace fs = std::filesystem;

constexpr int kRows = 10'000;

// A store as an older back end wrote it, before the program derived any
// column or left any marker: more rows than one look at the watch covers.
std::string old_store(const fs::path& dir) {
  fs::create_directories(dir);
  const std::string path = (dir / "messages.sqlite").string();
  std::vector<testing::StoredMessage> messages;
  for (int i = 1; i <= kRows; ++i) {
    json m{{"id", "m" + std::to_string(i)},
           {"thread_id", "t" + std::to_string(i % 3)},
           {"author", i % 2 ? "ann" : "me"},
           {"artifact_type", "message"},
           {"body", "message " + std::to_string(i) + (i % 5 ? "" : " hello")},
           {"sent", fmt::format("2024-01-01T{:02}:{:02}:{:02}Z", i / 3600 % 24, i / 60 % 60, i % 60)}};
    if (i % 4 == 1) m["direction"] = i % 2 ? "incoming" : "outgoing";
    if (i % 11 == 6) m["content_missing"] = true;
    messages.push_back({i, m.dump()});
  }
  auto db = testing::create_message_store(path, {});
  exec(db, "BEGIN");
  testing::insert_messages(db, messages);
  exec(db, "COMMIT");
  exec(db,
       "ALTER TABLE messages DROP COLUMN sent_sort; ALTER TABLE messages DROP COLUMN direction;"
       "ALTER TABLE messages DROP COLUMN content_missing");
  return path;
}

std::string markers(const std::string& path) {
  auto db = open_store(path);
  if (rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'zarvo_store_migrations'") == "0") return "";
  return rows(db,
              "SELECT coalesce(group_concat(name, ' '), '') "
              "FROM (SELECT name FROM zarvo_store_migrations ORDER BY name)");
}

constexpr const char* kAllMarkers =
    "chronology_identity_v1 content_missing_v1 direction_v1 message_text_v1 message_text_v2 meta_call_labels_v1";

// What the reader shows of a store: a search, a direction and the newest page.
std::string reads(const std::string& path) {
  std::string out;
  for (const char* filter : {R"({"search":"hello"})", R"({"directionFilter":"outgoing"})", "{}"}) {
    out += testing::page_indexes(read_message_page(
               make_message_page_request(path, "", 0, 8, true, std::nullopt, testing::filter_of(filter)))) +
           "\n";
  }
  return out;
}

// Records every event and hands each to `act` on the thread that sent it.
class ActingSink final : public shell::EventSink {
 public:
  std::function<void(const json&)> act;

  void emit(std::string_view event, const json& payload) override {
    {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(event, payload);
    }
    if (act) act(payload);
  }
  std::vector<std::pair<std::string, json>> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, json>> seen_;
};

class StorePreparation : public ::testing::Test {
 protected:
  StorePreparation() : dispatcher_(table_, runtime_, [] {}) { register_messages_commands(table_); }

  std::future<shell::CommandResult> call(const std::string& name, json args,
                                         std::shared_ptr<shell::EventSink> sink = std::make_shared<ActingSink>()) {
    auto promise = std::make_shared<std::promise<shell::CommandResult>>();
    auto future = promise->get_future();
    EXPECT_TRUE(dispatcher_.dispatch_command(shell::CommandCall{
        name, shell::CommandArgs(name, std::move(args)), shell::CommandContext{std::move(sink), nullptr},
        [promise](shell::CommandResult result) { promise->set_value(std::move(result)); }}))
        << name;
    return future;
  }

  // The reply's text, or "error: " and the error.
  std::string answer(const std::string& name, json args,
                     std::shared_ptr<shell::EventSink> sink = std::make_shared<ActingSink>()) {
    auto result = call(name, std::move(args), std::move(sink)).get();
    return result ? result->text() : "error: " + result.error();
  }

  bool needed(const std::string& path) {
    return answer("message_store_needs_preparation", {{"path", path}}) == R"({"needed":true})";
  }

  shell::CommandTable table_;
  shell::Runtime runtime_;
  shell::Dispatcher dispatcher_;
};

TEST_F(StorePreparation, AnOldStorePreparesThroughTheJobWithItsStagesInOrder) {
  const std::string path = old_store(fresh_dir("prep-old"));
  const std::string twin = old_store(fresh_dir("prep-twin"));
  const std::string expected = reads(twin);  // prepared inside its first reads
  EXPECT_EQ(markers(twin), kAllMarkers);

  EXPECT_TRUE(needed(path));
  EXPECT_EQ(markers(path), "") << "the check writes nothing";
  auto sink = std::make_shared<ActingSink>();
  EXPECT_EQ(answer("prepare_message_store", {{"path", path}, {"job", "p1"}}, sink), R"({"ok":true})");
  EXPECT_EQ(markers(path), kAllMarkers);
  EXPECT_FALSE(needed(path));

  // Every stage in its order, each told when it starts.
  const auto seen = sink->seen();
  ASSERT_FALSE(seen.empty());
  std::vector<int> steps;
  for (const auto& [name, payload] : seen) {
    EXPECT_EQ(name, kPreparationProgressEvent);
    EXPECT_EQ(payload["job"], "p1");
    EXPECT_EQ(payload["steps"], 6);
    if (steps.empty() || steps.back() != payload["step"].get<int>()) steps.push_back(payload["step"]);
  }
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(seen.front().second.dump(),
            R"({"done":0,"job":"p1","stage":"Ordering messages by time","step":1,"steps":6,"total":10000})");
  EXPECT_EQ(seen.back().second["stage"], "Building the search table");

  // It reads as a store prepared inside its first reads, and writes nothing more.
  const std::string stamp = store_freshness_stamp(path);
  EXPECT_EQ(reads(path), expected);
  EXPECT_EQ(store_freshness_stamp(path), stamp);

  // A prepared store's job has no stage to tell.
  auto again = std::make_shared<ActingSink>();
  EXPECT_EQ(answer("prepare_message_store", {{"path", path}, {"job", "p2"}}, again), R"({"ok":true})");
  EXPECT_TRUE(again->seen().empty());
}

TEST(PreparationProgress, EveryStageCountsTheRowsItHasPassedUpToAllOfThem) {
  const std::string path = old_store(fresh_dir("prep-rows"));
  auto sink = std::make_shared<ActingSink>();
  auto now = std::chrono::steady_clock::time_point{};
  {
    // A clock that has moved on at each look: every figure is sent.
    PreparationJob job("rows", sink, [&] { return now += std::chrono::seconds(1); });
    ASSERT_TRUE(prepare_message_store_file(path, job));
  }
  std::map<int, std::vector<std::uint64_t>> done;
  for (const auto& [name, payload] : sink->seen()) {
    EXPECT_EQ(payload["total"], kRows) << payload.dump();
    done[payload["step"].get<int>()].push_back(payload["done"].get<std::uint64_t>());
  }
  ASSERT_EQ(done.size(), 6u);
  for (const auto& [step, figures] : done) {
    SCOPED_TRACE(step);
    EXPECT_EQ(figures.front(), 0u);
    EXPECT_EQ(figures.back(), static_cast<std::uint64_t>(kRows));
    EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end()));
    // Told while the stage runs, not only at its ends.
    EXPECT_TRUE(std::any_of(figures.begin(), figures.end(), [](std::uint64_t n) { return n > 0 && n < kRows; }));
  }
}

TEST_F(StorePreparation, ACancelPartWayLeavesAStoreThatReadsAfterALaterPreparation) {
  const std::string expected = reads(old_store(fresh_dir("cancel-twin")));
  struct Case {
    int step;             // the stage whose event asks for the cancel
    int done;             // the rows done by then
    const char* markers;  // what is left of the preparation
    const char* kept;     // what the stopped step left of its work
    const char* kept_sql;
  } cases[] = {
      // Rows are keyed in one transaction: none keeps its key, whether the
      // stop came while they were read or while some were keyed.
      {1, 0, "", "0", "SELECT count(*) FROM messages WHERE sent_sort <> ''"},
      {1, 4096, "", "0", "SELECT count(*) FROM messages WHERE sent_sort <> ''"},
      // The repairs of identities are undone with their unique index.
      {2, 0, "", "0", "SELECT count(*) FROM sqlite_master WHERE name = 'messages_stable_identity_idx'"},
      // The column's statement is interrupted: the column goes with it.
      {4, 0, "chronology_identity_v1 meta_call_labels_v1", "0",
       "SELECT count(*) FROM pragma_table_info('messages') WHERE name = 'direction'"},
      {6, 0, "chronology_identity_v1 content_missing_v1 direction_v1 meta_call_labels_v1", "0",
       "SELECT count(*) FROM sqlite_master WHERE name = 'zarvo_message_text'"},
  };
  for (const Case& c : cases) {
    const std::string job = fmt::format("cancel-{}-{}", c.step, c.done);
    SCOPED_TRACE(job);
    const std::string path = old_store(fresh_dir(job));
    auto sink = std::make_shared<ActingSink>();
    sink->act = [&](const json& event) {
      if (event["step"] == c.step && event["done"] == c.done) cancelled_preparation_jobs().add(job);
      // Held past the events' interval, so that the next rows' event is sent.
      if (c.done > 0 && event["done"] == 0) std::this_thread::sleep_for(kPreparationProgressInterval * 2);
    };
    EXPECT_EQ(answer("prepare_message_store", {{"path", path}, {"job", job}}, sink),
              "error: Message preparation was canceled.");
    EXPECT_EQ(sink->seen().back().second["step"], c.step) << "nothing after the cancel";
    EXPECT_EQ(sink->seen().back().second["done"], c.done);
    EXPECT_FALSE(cancelled_preparation_jobs().contains(job)) << "the ended job took its id out";
    EXPECT_EQ(markers(path), c.markers);
    {
      auto db = open_store(path);
      EXPECT_EQ(rows(db, c.kept_sql), c.kept);
      EXPECT_EQ(rows(db, "PRAGMA integrity_check"), "ok");
    }
    EXPECT_TRUE(needed(path));

    EXPECT_EQ(answer("prepare_message_store", {{"path", path}, {"job", job}}), R"({"ok":true})");
    EXPECT_EQ(markers(path), kAllMarkers);
    EXPECT_EQ(reads(path), expected);
  }
}

TEST_F(StorePreparation, OnlyASqliteStoreCanNeedIt) {
  const auto lines = testing::write_json_lines_store(fresh_dir("prep-jsonl"),
                                                     {R"({"id":"a","body":"hello","sent":"2024-03-01T10:00:00Z"})"});
  EXPECT_EQ(answer("message_store_needs_preparation", {{"path", lines.store}}), R"({"needed":false})");
  EXPECT_EQ(answer("message_store_needs_preparation", {{"path", (fresh_dir("prep-gone") / "m.sqlite").string()}})
                .rfind("error: ", 0),
            0u)
      << "a missing store is no store that is ready";
}

TEST_F(StorePreparation, ACancelBeforeTheJobStartsLeavesTheStoreAsItWas) {
  const std::string path = old_store(fresh_dir("cancel-early"));
  std::string before;
  {
    auto db = open_store(path);
    before = stores::testing::dump_store(db);
  }
  EXPECT_EQ(answer("cancel_message_store_preparation", {{"job", "early"}}), "null");
  auto sink = std::make_shared<ActingSink>();
  EXPECT_EQ(answer("prepare_message_store", {{"path", path}, {"job", "early"}}, sink),
            "error: Message preparation was canceled.");
  EXPECT_TRUE(sink->seen().empty());
  auto db = open_store(path);
  EXPECT_EQ(stores::testing::dump_store(db), before);
}

TEST_F(StorePreparation, AnotherStoresPageAnswersWhileOnePrepares) {
  const std::string preparing = old_store(fresh_dir("busy-a"));
  const std::string other = old_store(fresh_dir("busy-b"));
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, release = false;
  auto sink = std::make_shared<ActingSink>();
  // The job holds its store's preparation while it reports its first stage.
  sink->act = [&](const json&) {
    std::unique_lock lock(mutex);
    if (holding) return;
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  auto job = call("prepare_message_store", {{"path", preparing}, {"job", "busy"}}, sink);
  std::string page;
  bool still_needed = false;
  {
    std::unique_lock lock(mutex);
    const bool held = changed.wait_for(lock, std::chrono::minutes(1), [&] { return holding; });
    lock.unlock();
    EXPECT_TRUE(held);
    // The other store is read (and prepared by its own first read)
    // meanwhile, and a question about the busy store answers at once.
    if (held) {
      auto read =
          call("read_message_store_page", {{"path", other}, {"offset", 0}, {"limit", 3}, {"reverse", true}}).get();
      page = read ? read->value().get<std::string>() : "error: " + read.error();
      still_needed = needed(preparing);
    }
    lock.lock();
    release = true;
  }
  changed.notify_all();
  EXPECT_EQ(testing::page_indexes(page), "10000 9999 9998 total 10000");
  EXPECT_TRUE(still_needed);
  auto done = job.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(markers(preparing), kAllMarkers);
}

// The back end's message writer writes these messages into `dir`/new.sqlite,
// finished as it writes; `dir`/old.sqlite holds the same rows as an older back
// end left them (no sort keys, no search table, no markers, the directions of
// the column alone), for the program to prepare.
constexpr const char* kBackEndStores = R"PY(
import json, shutil, sqlite3, sys
from pathlib import Path
from zarvo_backend import stores

out = Path(sys.argv[1])
sents = ["2023-01-05T10:00:00Z", "2023-01-05T10:00:00.250-05:00", "2023-01-05 23:30:00+02:00",
         "2023-01-05t10:00:00.000000001z", "2023-01-05T10:00:00.2505Z", "2023-01-05T10:00:00.1234567891Z",
         "2023-01-05T10:00:00.000Z", "2023-01-05T10:00:00.100000Z", "2023-01-05T10:00:00.123456000Z",
         "2023-01-01T01:00:00+02:00", "0000-01-01T00:30:00+01:00", "9999-12-31T23:30:00-01:00",
         "2023-01-05T10:00:00-00:59", "January 5, 2023, 3:04:05 PM UTC", "jan 05, 2023, 03:04:05 pm",
         "January 5, 2023, 12:10:00 AM", "SEPTEMBER 30,2023,1:02:03AM", "Sept 30, 2023", "May 1, 2023",
         "2023-01-05 10:00:00 UTC", "2023-01-05 10:00:00UTC", "2023-01-05 10:00:00", "2023-1-5 7:08:09",
         "+12023-01-05 10:00:00", "-0044-03-15", "2023-01-05", "2024-02-29", "2023-02-29",
         " \t2023-01-05T10:00:00Z\r\n", "\u30002023-01-05\u00a0", "\u001c2023-01-05", "2023-01-05\u0085",
         "\uff12\uff10\uff12\uff13-01-05", "2023-01-05T24:00:00Z", "2023-01-05T10:00:00+24:00",
         "2023-01-05 10:00:00 utc", "January 5, 2023, 13:04:05 PM", "Janu 5, 2023", "", "yesterday", None, 1672912800]
directions = [None, "incoming", " Outgoing ", "", " \t", "\u00a0Out", False, 0, 0.0, [], {}, "unrecorded"]
texts = [{"body": "hello there"}, {"share_text": "shared hello"}, {"body": "hello", "share_text": "x"},
         {"body": 5}, {"body": None, "share_text": ["a"]}, {"body": "hello", "category": ""},
         {"body": "hello", "category": 0}, {"body": "hello", "category": False}, {"body": "hello", "category": "Calls"},
         {"body": "hello", "category": "Posts"}, {"body": "hello", "category": None},
         {"body": "hello", "artifact_type": "like"}, {"body": "hello", "artifact_type": "comment_like"},
         {"body": "Call Record", "artifact_type": "call", "platform": "Instagram"}, {"body": "Größe HELLO"}, {}]
missing = [None, True, 1, 1.0, "1", False, 0]
payloads = []
for i, sent in enumerate(sents * 2):
    payload = {"message_id": f"m{i}", "id": f"m{i}", "thread_id": f"t{i % 3}", "author": ["ann", "me", "bob"][i % 3],
               "platform": "Instagram", "artifact_type": "message", "source_section": "Messages",
               "evidence_sources": ["first.html"], **texts[i % len(texts)]}
    if sent is not None:
        payload["sent"] = sent
    if directions[i % len(directions)] is not None:
        payload["direction"] = directions[i % len(directions)]
    if missing[i % len(missing)] is not None:
        payload["content_missing"] = missing[i % len(missing)]
    payloads.append(payload)
payloads[5]["message_id"] = payloads[6]["message_id"] = ""
writer = stores.MessageStoreWriter(out, "new", "owner")
# A message read twice from its first file is one row once a second file begins.
for payload in payloads[:30] + [payloads[10]] + payloads[30:60]:
    writer.add_message(payload)
# A second copy repeats messages already held and adds new ones.
for payload in payloads[50:3:-7] + payloads[60:]:
    writer.add_message({**payload, "evidence_sources": ["second.html"]})
new = Path(writer.finish()["path"])
old = out / "old.sqlite"
shutil.copy(new, old)
db = sqlite3.connect(old, isolation_level=None)
db.executescript("UPDATE messages SET sent_sort = ''; DROP TABLE zarvo_message_text; DROP TABLE zarvo_store_migrations;"
                 "DROP INDEX messages_sent_sort_idx; DROP INDEX messages_direction_idx;")
for row_id, payload in db.execute("SELECT row_id, payload FROM messages").fetchall():
    plain = str(json.loads(payload).get("direction") or "").strip().lower()
    db.execute("UPDATE messages SET direction = ? WHERE row_id = ?", (plain, row_id))
db.close()
print(new)
)PY";

TEST_F(StorePreparation, AStoreTheBackEndWroteNeedsNoneAndReadsAsThePreparedOldStore) {
  const fs::path dir = fresh_dir("prep-backend");
  const fs::path script = dir / "write_stores.py";
  {
    std::ofstream(script) << kBackEndStores;
  }
  const char* source = std::getenv("ZARVO_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "ZARVO_SOURCE_DIR is not set";
  const std::string command = fmt::format("PYTHONPATH='{}/backend' /usr/bin/python3 '{}' '{}' > '{}'", source,
                                          script.string(), dir.string(), (dir / "new-path").string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string written;
  std::getline(std::ifstream(dir / "new-path"), written);
  const std::string old = (dir / "old.sqlite").string();

  EXPECT_FALSE(needed(written));
  EXPECT_EQ(markers(written), kAllMarkers);
  const std::string stamp = store_freshness_stamp(written);
  auto sink = std::make_shared<ActingSink>();
  EXPECT_EQ(answer("prepare_message_store", {{"path", written}, {"job", "written"}}, sink), R"({"ok":true})");
  EXPECT_TRUE(sink->seen().empty()) << "no stage to run";

  EXPECT_TRUE(needed(old));
  EXPECT_EQ(answer("prepare_message_store", {{"path", old}, {"job", "old"}}), R"({"ok":true})");
  EXPECT_EQ(markers(old), kAllMarkers);

  // Every derived column and search row as the program's preparation makes them.
  auto a = open_store(written), b = open_store(old);
  for (const char* sql :
       {"SELECT row_id, message_id, sent, sent_sort, direction, content_missing, payload "
        "FROM messages ORDER BY row_id",
        "SELECT * FROM zarvo_message_text ORDER BY row_id",
        "SELECT sql FROM sqlite_master WHERE tbl_name = 'messages' AND type <> 'trigger' ORDER BY name"}) {
    EXPECT_EQ(rows(a, sql), rows(b, sql)) << sql;
  }
  EXPECT_EQ(rows(a, "SELECT count(*) FROM messages"), "84") << "repeats merged into the rows they repeat";
  EXPECT_EQ(rows(a, "SELECT count(DISTINCT sent_sort) > 20 FROM messages"), "1");

  std::string shown;
  for (const char* filter : {R"({"search":"hello"})", R"({"search":"grösse"})", R"({"directionFilter":"outgoing"})",
                             R"({"directionFilter":"incoming"})", R"({"fromDate":"2023-01-05T10:00:00"})", "{}"}) {
    for (bool reverse : {false, true}) {
      const auto page = [&](const std::string& path) {
        return testing::shown(read_message_page(
            make_message_page_request(path, "", 0, 100, reverse, std::nullopt, testing::filter_of(filter))));
      };
      EXPECT_EQ(page(written), page(old)) << filter << (reverse ? " newest first" : "");
      shown += page(written);
    }
  }
  EXPECT_NE(shown.find("Größe"), std::string::npos);
  EXPECT_EQ(store_freshness_stamp(written), stamp) << "reading it wrote nothing";
}

TEST(PreparationProgress, AStagesEventsComeAtMostEvery150MsAndEachNewStageAtOnce) {
  auto sink = std::make_shared<ActingSink>();
  auto now = std::chrono::steady_clock::time_point{};
  {
    PreparationJob job("timed", sink, [&] { return now; });
    using stores::PreparationStage;
    job.stage(PreparationStage::ordering, 0, 9);
    now += std::chrono::milliseconds(100);
    job.stage(PreparationStage::ordering, 3, 9);  // too soon
    now += std::chrono::milliseconds(60);
    job.stage(PreparationStage::ordering, 6, 9);
    job.stage(PreparationStage::ordering, 9, 9);  // the last rows
    job.stage(PreparationStage::duplicates, 0, 0);
    now -= std::chrono::milliseconds(500);  // a clock that went back
    job.stage(PreparationStage::search_table, 0, 0);
  }
  std::vector<std::string> got;
  for (const auto& [name, payload] : sink->seen())
    got.push_back(
        fmt::format("{} {}/{}", payload["step"].get<int>(), payload["done"].get<int>(), payload["total"].get<int>()));
  EXPECT_EQ(got, (std::vector<std::string>{"1 0/9", "1 6/9", "1 9/9", "2 0/0", "6 0/0"}));
}

}  // namespace
}  // namespace zarvo::messages
