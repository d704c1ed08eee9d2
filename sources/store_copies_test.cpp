/*
 * Runs the store pruning and the JSON file collector against real temporary folders. A fixture
 * test writes stores and the JSON that names them, calls prune, and compares the returned counts
 * with what is left on disk. Age is set by moving the clock handed to prune_store_copies, not by
 * changing file times. The recent age is fixed at 900 seconds, so the offset decides whether files
 * just written are old enough to go.
 */
#include "sources/store_copies.hpp"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace zarvo::sources {
namespace {

using namespace std::chrono_literals;

const std::string kHash(64, 'a');

class StoreCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("store-copies-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids recur, so a folder left by an aborted run could otherwise add stores to the
    // counts.
    fs::remove_all(root_);
    data_ = root_ / "data";
    saved_ = root_ / "saved";
    fs::create_directories(data_);
    fs::create_directories(saved_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The default content is ten bytes long, so the expected byte totals are ten times the number of
  // removed stores.
  fs::path write(const fs::path& path, std::string_view content = "0123456789") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // With the default offset a new file looks 3600 seconds old, past the 900 of the recent age;
  // with 0s it is still recent.
  std::expected<StoreCopySummary, std::string> prune(StoreCopyRequest request, std::chrono::seconds ahead = 3600s) {
    return prune_store_copies(data_, saved_, request, 900s, std::chrono::system_clock::now() + ahead);
  }
  // Looks at the entry itself instead of following it, so a link counts as there whatever its
  // target.
  static bool exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
  }

  fs::path root_, data_, saved_;
};

TEST_F(StoreCopiesTest, RemovesWhatNothingNamesAndKeepsWhatIsNamed) {
  const fs::path old_store = write(data_ / "message-stores/old.sqlite");
  const fs::path wal = write(data_ / "message-stores/old.sqlite-wal");
  const fs::path in_use = write(data_ / "message-stores/kept.sqlite");
  const fs::path snapshot_named = write(data_ / "record-stores/snap.jsonl");
  const fs::path member_name = write(data_ / "record-stores/member.jsonl");
  const fs::path capital = write(data_ / "ip-log-stores/Caps.SQLITE");
  const fs::path merged = write(data_ / "parse-runs/r1/message-stores/a-merged-1.sqlite");
  const fs::path run_store = write(data_ / "parse-runs/r1/message-stores/plain.sqlite");
  const fs::path project_copy = write(saved_ / "Case.data" / ("index-" + kHash + ".sqlite"));
  const fs::path project_other = write(saved_ / "Case.data/other.sqlite");
  const fs::path orphan_copy = write(saved_ / "Orphan.data" / ("index-" + kHash + ".jsonl"));
  // Only the file name has to match, not the folder, which is a different one here. The lower-case
  // case.json also has to be paired with Case.data.
  write(saved_ / "case.json", R"({"stores": ["C:\\x\\Caps.SQLITE"]})");
  // The blank before the colon matters: member.jsonl is still a member name, while snap.jsonl is a
  // value and protects its store.
  write(data_ / "session-snapshot.json",
        "{\"a\": \"D:\\\\data\\\\record-stores\\\\snap.jsonl\", \"member.jsonl\" : 1}");

  // The second path names a store that was never written; it is there to mark the run r1 as in
  // use.
  StoreCopyRequest request{.in_use = {"C:\\elsewhere\\KEPT.SQLITE", data_.string() + "/parse-runs/r1/x.sqlite"}};
  const auto summary = prune(request);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->removed, 4u);
  EXPECT_FALSE(exists(old_store));
  EXPECT_FALSE(exists(wal)) << "side files go with their store";
  EXPECT_FALSE(exists(member_name)) << "a member name protects nothing";
  EXPECT_FALSE(exists(merged));
  EXPECT_TRUE(exists(in_use));
  EXPECT_TRUE(exists(snapshot_named));
  EXPECT_TRUE(exists(capital)) << "store extensions are matched in any case";
  EXPECT_TRUE(exists(run_store)) << "only merged copies of a run are candidates";
  EXPECT_TRUE(exists(project_other));
  EXPECT_TRUE(exists(orphan_copy)) << "a data folder without its project file is left alone";
  EXPECT_FALSE(exists(project_copy)) << "project files are matched to data folders in any case";
  // These are kept.sqlite, snap.jsonl and Caps.SQLITE; files that were no candidates are not
  // counted here.
  EXPECT_EQ(summary->in_use, 3u);
  EXPECT_EQ(summary->bytes, 40u) << "side files are not counted";
  EXPECT_TRUE(exists(data_ / "parse-runs/r1")) << "a run named in use is never pruned";
}

TEST_F(StoreCopiesTest, ProjectCopiesAgeReleasedAndDryRun) {
  const fs::path project_copy = write(saved_ / "Case.data" / ("index-" + kHash + "-merged-2.sqlite"));
  write(saved_ / "Case.json", "{}");
  const fs::path young = write(data_ / "media-stores/young.jsonl");
  const fs::path released = write(data_ / "parse-runs/r1/record-stores/moved.jsonl");

  StoreCopyRequest dry{{}, true, false, {released.string(), (data_ / "parse-runs/r1/../r1/x.sqlite").string()}};
  const auto counted = prune(dry, 0s);
  ASSERT_TRUE(counted) << counted.error();
  // The project copy and young.jsonl, both of age zero.
  EXPECT_EQ(counted->recent, 2u);
  EXPECT_EQ(counted->removed, 1u) << "a released store needs no age";
  EXPECT_EQ(counted->bytes, 10u);
  EXPECT_TRUE(counted->dry_run);
  EXPECT_TRUE(exists(released));

  const auto done = prune({{}, false, false, {released.string()}}, 3600s);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->removed, 3u);
  EXPECT_FALSE(exists(project_copy));
  EXPECT_FALSE(exists(young));
  EXPECT_FALSE(exists(released));
}

TEST_F(StoreCopiesTest, NothingIsDeletedThroughLinks) {
  const fs::path outside = write(root_ / "outside/victim.sqlite");
  fs::create_directories(data_ / "message-stores");
  fs::create_symlink(outside, data_ / "message-stores/link.sqlite");
  fs::create_directory_symlink(root_ / "outside", data_ / "media-stores");
  fs::create_directories(data_ / "parse-runs/r1");
  fs::create_directory_symlink(root_ / "outside", data_ / "parse-runs/r1/record-stores");
  // The released path reaches victim.sqlite through the linked folder, so naming a store outright
  // does not get it deleted through a link either.
  const auto summary = prune({{}, false, false, {(data_ / "media-stores/victim.sqlite").string()}});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->removed, 0u);
  EXPECT_TRUE(exists(outside));
  EXPECT_TRUE(exists(data_ / "message-stores/link.sqlite"));
}

TEST_F(StoreCopiesTest, UnreadableJsonStopsEverything) {
  const fs::path store = write(data_ / "message-stores/old.sqlite");
  // The byte 0xff cannot occur in UTF-8. Without this file old.sqlite would be removed, as in the
  // first test.
  write(data_ / "recovery-backups/a/b/bad.JSON", "\"\xff\xfe\"");
  const auto summary = prune({});
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), "Could not read " + (data_ / "recovery-backups/a/b/bad.JSON").string() +
                                 ": stream did not contain valid UTF-8");
  EXPECT_TRUE(exists(store));
}

TEST_F(StoreCopiesTest, UnfinishedRunsGoOnlyWhenDiscarded) {
  fs::create_directories(data_ / "parse-runs/old-run");
  fs::create_directories(data_ / "parse-runs/named-run");
  // The store itself does not exist; its path, with the folder name in capitals, is enough to keep
  // the run.
  const StoreCopyRequest keep{.in_use = {data_.string() + "/PARSE-RUNS/named-run/message-stores/x.sqlite"}};
  const auto kept = prune(keep);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->runs_removed, 0u);
  StoreCopyRequest discard = keep;
  discard.discard_unfinished = true;
  const auto discarded = prune(discard);
  ASSERT_TRUE(discarded) << discarded.error();
  EXPECT_EQ(discarded->runs_removed, 1u);
  EXPECT_FALSE(exists(data_ / "parse-runs/old-run"));
  EXPECT_TRUE(exists(data_ / "parse-runs/named-run"));
}

TEST(CollectJsonFiles, DepthAndMissingFolders) {
  const fs::path root = fs::temp_directory_path() / ("collect-json-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // d.json lies exactly four folders down and e.json five, one on either side of the limit used
  // below.
  for (const char* p : {"a.json", "b.txt", "1/c.Json", "1/2/3/4/d.json", "1/2/3/4/5/e.json"}) {
    fs::create_directories((root / p).parent_path());
    std::ofstream(root / p) << "{}";
  }
  std::vector<fs::path> zero, four;
  ASSERT_TRUE(collect_json_files(root, 0, zero));
  ASSERT_TRUE(collect_json_files(root, 4, four));
  EXPECT_EQ(zero, std::vector<fs::path>{root / "a.json"});
  // Directory iteration has no set order, so the result is sorted before comparing.
  std::sort(four.begin(), four.end());
  EXPECT_EQ(four, (std::vector<fs::path>{root / "1/2/3/4/d.json", root / "1/c.Json", root / "a.json"}));
  std::vector<fs::path> none;
  EXPECT_TRUE(collect_json_files(root / "missing", 4, none));
  EXPECT_TRUE(none.empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace zarvo::sources
