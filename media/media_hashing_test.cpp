#include "media/media_hashing.hpp"

#include <sqlite3.h>

#include <functional>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backend_runner/hashing_stop.hpp"
#include "media/gallery_test_support.hpp"
#include "media/hash_test_digests.hpp"
#include "media/media_hashes.hpp"
#include "platform/time/date_text.hpp"
#include "sources/test_support.hpp"

namespace zarvo::media {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::rows;
using zip::testing::to_bytes;

using testing::kAbcMd5;
using testing::kAbcSha1;
using testing::kAbcSha256;

// Keeps every event as written; `on_event` runs as the run sends it, between
// two items, to change the world the run is about to look at.
class HashEvents final : public shell::EventSink {
 public:
  void emit(std::string_view name, const json& payload) override {
    texts.push_back(std::string(name) + " " + json_text(payload));
  }
  void emit_written(std::string_view name, const shell::WrittenJson& payload) override {
    texts.push_back(std::string(name) + " " + payload.text);
    if (on_event) on_event(texts.size());
  }
  std::vector<std::string> texts;
  std::function<void(std::size_t count)> on_event;
};

std::string event(std::uint64_t current, std::string_view path, std::uint64_t total) {
  return fmt::format(R"(media-hash-progress {{"current":{},"current_path":"{}","phase":"hashing","total":{}}})",
                     current, path, total);
}

class MediaHashing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = stores::testing::fresh_dir("hashing");
    store_ = dir_ / "media.sqlite";
    db_ = testing::media_store(store_);
    events_ = std::make_shared<HashEvents>();
  }
  void TearDown() override { backend_runner::media_hashing_stop_request.store(false); }

  // Items (media id, kind, payload) in row order.
  void add_items(const std::vector<std::tuple<std::string, std::string, json>>& items) {
    auto insert = db_.prepare("INSERT INTO media_items(media_id, kind, payload) VALUES (?, ?, ?)");
    ASSERT_TRUE(insert);
    for (const auto& [id, kind, payload] : items) {
      const std::string text = json_text(payload);
      ASSERT_TRUE(insert->bind_all({id, kind, text}));
      ASSERT_TRUE(insert->run());
    }
  }

  // The summary as written, or "error: " and the error. By default every
  // call to the clock is a second later, so that every item sends its event.
  std::string run(std::vector<std::string> algorithms, bool rehash = false, std::string_view kind = "all") {
    auto selection = parse_hash_algorithms(algorithms);
    if (!selection) return "error: " + selection.error();
    HashProgressTarget progress{.events = events_, .event = "media-hash-progress", .clock = clock_};
    auto summary = hash_media_items(store_.string(), kind, *selection, rehash, progress);
    return summary ? written_media_hash_summary(*summary).text : "error: " + summary.error();
  }

  std::string hash_rows() {
    return rows(db_,
                "SELECT media_id, status, md5, sha1, sha256, size_bytes, hashed_from, detail FROM media_hashes "
                "ORDER BY media_id");
  }

  fs::path dir_;
  fs::path store_;
  stores::sqlite::Connection db_;
  std::shared_ptr<HashEvents> events_;
  std::chrono::steady_clock::time_point now_{};
  SteadyClock clock_ = [this] { return now_ += std::chrono::seconds(1); };
};

TEST(ParseHashAlgorithms, FoldsEachNameAndNeedsOne) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"SHA-256", " md5 "}, "md5 sha256"},
      {{"sha1", "SHA1", "Sha-1"}, "sha1"},
      {{"\tMD-5\n", "s-h-a-2-5-6", "sha1"}, "md5 sha1 sha256"},
      {{"md5", "crc32", "nothing"}, "Unknown hash type: crc32"},
      {{"SHA-512"}, "Unknown hash type: sha512"},
      {{" "}, "Unknown hash type: "},
      {{}, "Choose at least one hash type"},
  };
  for (const auto& [names, want] : cases) {
    const auto got = parse_hash_algorithms(names);
    std::string described;
    if (got) {
      for (auto [on, name] : {std::pair{got->md5, "md5"}, {got->sha1, "sha1"}, {got->sha256, "sha256"}}) {
        if (on) described += described.empty() ? name : std::string(" ") + name;
      }
    }
    EXPECT_EQ(got ? described : got.error(), want);
  }
}

// A local file, a link and a missing file; then more digests for the same
// items, and a run with nothing left to do.
TEST_F(MediaHashing, HashesRecordsEveryOutcomeAndKeepsEarlierDigests) {
  const std::string d = dir_.string();
  stores::testing::write_file(dir_ / "abc.jpg", "abc");
  add_items({{"m1", "image", {{"local_path", " " + d + "/abc.jpg\n"}}},
             {"m2", "image", {{"url", "HTTPS://example.invalid/x.jpg"}}},
             {"m3", "audio", {{"local_path", d + "/missing.mp3"}}},
             {"doc", "document", {{"local_path", d + "/abc.jpg"}}}});
  EXPECT_EQ(run({"SHA-256", " md5 "}),
            R"({"total":3,"hashed":1,"already_hashed":0,"not_in_return":1,"unreadable":1,"cancelled":false})");
  EXPECT_EQ(hash_rows(), fmt::format("m1|hashed|{}||{}|3|{}/abc.jpg|\n"
                                     "m2|not_in_return||||NULL||Only a link was in the return; the file was not\n"
                                     "m3|unreadable||||NULL||File not found: {}/missing.mp3",
                                     kAbcMd5, kAbcSha256, d, d));
  EXPECT_EQ(events_->texts, (std::vector<std::string>{event(1, d + "/abc.jpg", 3), event(2, "m2", 3), event(3, "m3", 3),
                                                      event(3, "", 3)}));
  const std::string stamp = rows(db_, "SELECT hashed_at FROM media_hashes WHERE media_id = 'm1'");
  EXPECT_TRUE(time::read_rfc3339(stamp) && stamp.size() == 20 && stamp.ends_with("Z")) << stamp;

  EXPECT_EQ(run({"sha1"}),
            R"({"total":3,"hashed":1,"already_hashed":0,"not_in_return":1,"unreadable":1,"cancelled":false})");
  EXPECT_EQ(rows(db_, "SELECT md5, sha1, sha256 FROM media_hashes WHERE media_id = 'm1'"),
            fmt::format("{}|{}|{}", kAbcMd5, kAbcSha1, kAbcSha256));
  EXPECT_EQ(run({"md5"}),
            R"({"total":3,"hashed":0,"already_hashed":1,"not_in_return":1,"unreadable":1,"cancelled":false})");
  EXPECT_EQ(run({"md5"}, false, " Images "),
            R"({"total":2,"hashed":0,"already_hashed":1,"not_in_return":1,"unreadable":0,"cancelled":false})");
}

// Only a "hashed" row with every chosen digest is passed over; a rehash
// reads every item again and keeps the digests it was not asked for.
TEST_F(MediaHashing, PassesOverOnlyItemsThatCarryEveryChosenDigest) {
  stores::testing::write_file(dir_ / "abc.jpg", "abc");
  const json payload = {{"local_path", (dir_ / "abc.jpg").string()}};
  add_items({{"sha1only", "image", payload}, {"failed", "image", payload}, {"odd", "video", payload}});
  ASSERT_TRUE(open_media_hash_store(store_.string()));
  exec(db_,
       "INSERT INTO media_hashes(media_id, status, sha1, size_bytes) VALUES "
       "('sha1only', 'hashed', 'old-sha1', 1), ('failed', 'unreadable', '', NULL), ('odd', 'Hashed', 'x', 1)");
  EXPECT_EQ(run({"sha1"}),
            R"({"total":3,"hashed":2,"already_hashed":1,"not_in_return":0,"unreadable":0,"cancelled":false})");
  EXPECT_EQ(run({"md5"}),
            R"({"total":3,"hashed":3,"already_hashed":0,"not_in_return":0,"unreadable":0,"cancelled":false})");
  EXPECT_EQ(rows(db_, "SELECT media_id, md5, sha1, sha256 FROM media_hashes ORDER BY media_id"),
            fmt::format("failed|{0}|{1}|\nodd|{0}|{1}|\nsha1only|{0}|old-sha1|", kAbcMd5, kAbcSha1));
  EXPECT_EQ(run({"md5", "sha-1"}, true),
            R"({"total":3,"hashed":3,"already_hashed":0,"not_in_return":0,"unreadable":0,"cancelled":false})");
  EXPECT_EQ(rows(db_, "SELECT DISTINCT md5, sha1, sha256 FROM media_hashes"), fmt::format("{}|{}|", kAbcMd5, kAbcSha1));

  // An item hashed once and unreadable now loses its digests.
  fs::remove(dir_ / "abc.jpg");
  EXPECT_EQ(run({"md5"}),
            R"({"total":3,"hashed":0,"already_hashed":3,"not_in_return":0,"unreadable":0,"cancelled":false})");
  EXPECT_EQ(run({"sha256"}),
            R"({"total":3,"hashed":0,"already_hashed":0,"not_in_return":0,"unreadable":3,"cancelled":false})");
  EXPECT_EQ(rows(db_, "SELECT DISTINCT status, md5, sha1, sha256, size_bytes FROM media_hashes"), "unreadable||||NULL");
}

// Items of one zip follow one another in the order of their source and
// member; a zip is read through one opening, and a source two items share
// is read once for both.
TEST_F(MediaHashing, ReadsInSourceOrderOpeningAZipOnceAndEachSourceOnce) {
  const std::string d = dir_.string();
  stores::testing::write_file(dir_ / "abc.jpg", "abc");
  sources::testing::write_zip(dir_ / "b.zip", {{"1.jpg", to_bytes("abc")}, {"2.jpg", to_bytes("abc")}});
  sources::testing::write_zip(dir_ / "a.zip", {{"x.jpg", to_bytes("abc")}});
  const auto member = [&](std::string zip, std::string name) {
    return json{{"archive_source", d + "/" + zip}, {"archive_member", name}};
  };
  add_items({{"z2", "image", member("b.zip", "2.jpg")},
             {"local1", "image", {{"local_path", d + "/abc.jpg"}}},
             {"z1", "image", member("b.zip", "1.jpg")},
             {"a", "image", member("a.zip", "x.jpg")},
             {"local2", "video", {{"local_path", d + "/abc.jpg"}}}});
  // While the run is about to read the second member of b.zip and the second
  // item of abc.jpg, neither is there any more.
  events_->on_event = [&](std::size_t count) {
    if (count == 2) fs::remove(dir_ / "abc.jpg");
    if (count == 5) fs::remove(dir_ / "b.zip");
  };
  EXPECT_EQ(run({"md5"}),
            R"({"total":5,"hashed":5,"already_hashed":0,"not_in_return":0,"unreadable":0,"cancelled":false})");
  EXPECT_EQ(events_->texts, (std::vector<std::string>{event(1, d + "/abc.jpg", 5), event(2, d + "/abc.jpg", 5),
                                                      event(3, d + "/a.zip!x.jpg", 5), event(4, d + "/b.zip!1.jpg", 5),
                                                      event(5, d + "/b.zip!2.jpg", 5), event(5, "", 5)}));
  EXPECT_EQ(rows(db_, "SELECT DISTINCT status, md5, size_bytes FROM media_hashes"),
            fmt::format("hashed|{}|3", kAbcMd5));
}

// Events at most every 120 ms, the first and the last always.
TEST_F(MediaHashing, SendsProgressAtMostEveryIntervalBesidesTheFirstAndLast) {
  std::vector<std::tuple<std::string, std::string, json>> items;
  for (int i = 0; i < 6; ++i) items.emplace_back(fmt::format("m{}", i), "image", json{{"url", "http://x"}});
  add_items(items);
  clock_ = [this] { return now_ += std::chrono::milliseconds(50); };
  EXPECT_EQ(run({"md5"}),
            R"({"total":6,"hashed":0,"already_hashed":0,"not_in_return":6,"unreadable":0,"cancelled":false})");
  // Readings at 50, 100, 150, 200, 250, 300 and 350 ms.
  EXPECT_EQ(events_->texts, (std::vector<std::string>{event(1, "m0", 6), event(4, "m3", 6), event(6, "", 6)}));
}

TEST_F(MediaHashing, SendsOneEventWhenNothingIsLeftToHash) {
  add_items({{"doc", "document", {{"url", "http://x"}}}});
  EXPECT_EQ(run({"md5"}),
            R"({"total":0,"hashed":0,"already_hashed":0,"not_in_return":0,"unreadable":0,"cancelled":false})");
  EXPECT_EQ(events_->texts, std::vector<std::string>{event(0, "", 0)});

  add_items({{"done", "image", {{"url", "http://x"}}}});
  exec(db_, "INSERT INTO media_hashes(media_id, status, md5) VALUES ('done', 'hashed', 'm')");
  events_->texts.clear();
  EXPECT_EQ(run({"md5"}),
            R"({"total":1,"hashed":0,"already_hashed":1,"not_in_return":0,"unreadable":0,"cancelled":false})");
  EXPECT_EQ(events_->texts, std::vector<std::string>{event(0, "", 0)});
}

// A stop request before an item's first block: that item and the ones after
// it get no row, the rows before it are kept, and the summary counts all.
TEST_F(MediaHashing, StopsBeforeTheNextBlockAndKeepsTheRowsWritten) {
  const std::string d = dir_.string();
  stores::testing::write_file(dir_ / "abc.jpg", "abc");
  stores::testing::write_file(dir_ / "large.mp4", std::string(3 * kHashBlockBytes, 'v'));
  add_items({{"first", "image", {{"local_path", d + "/abc.jpg"}}},
             {"large", "video", {{"local_path", d + "/large.mp4"}}},
             {"after", "image", {{"url", "http://x"}}}});
  events_->on_event = [](std::size_t count) {
    if (count == 2) backend_runner::media_hashing_stop_request.store(true);
  };
  EXPECT_EQ(run({"sha256"}),
            R"({"total":3,"hashed":1,"already_hashed":0,"not_in_return":0,"unreadable":0,"cancelled":true})");
  EXPECT_EQ(rows(db_, "SELECT media_id, status FROM media_hashes"), "first|hashed");
  EXPECT_EQ(events_->texts.back(), event(3, "", 3));
}

// Counts the commits of every connection to one file, with the rows that
// connection had changed by each.
class CommitCounter {
 public:
  explicit CommitCounter(std::string path) {
    path_ = std::move(path);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&watch));
  }
  ~CommitCounter() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&watch)); }
  static inline std::string path_;
  static inline std::vector<std::int64_t> changes_at_commit;

 private:
  static int watch(sqlite3* db, char**, const void*) {
    const char* file = sqlite3_db_filename(db, "main");
    if (file && fs::path(file) == fs::path(path_)) {
      sqlite3_commit_hook(
          db,
          [](void* handle) {
            changes_at_commit.push_back(sqlite3_total_changes64(static_cast<sqlite3*>(handle)));
            return 0;
          },
          db);
    }
    return SQLITE_OK;
  }
};

TEST_F(MediaHashing, CommitsEveryHundredRowsAndAtTheEnd) {
  std::vector<std::tuple<std::string, std::string, json>> items;
  for (int i = 0; i < 250; ++i) items.emplace_back(fmt::format("m{:03}", i), "image", json{{"url", "http://x"}});
  add_items(items);
  ASSERT_TRUE(open_media_hash_store(store_.string()));
  CommitCounter counter(fs::canonical(store_).string());
  CommitCounter::changes_at_commit.clear();
  EXPECT_EQ(run({"md5"}),
            R"({"total":250,"hashed":0,"already_hashed":0,"not_in_return":250,"unreadable":0,"cancelled":false})");
  EXPECT_EQ(CommitCounter::changes_at_commit, (std::vector<std::int64_t>{100, 200, 250}));
}

TEST_F(MediaHashing, FailsAsTheStoreOpeningSays) {
  const std::string missing = (dir_ / "gone.sqlite").string();
  HashProgressTarget progress;
  const auto got = hash_media_items(missing, "all", {.md5 = true}, false, progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), open_media_hash_store(missing).error());
}

}  // namespace
}  // namespace zarvo::media
