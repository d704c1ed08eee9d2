/*
 * Checks which files on disk each scope covers by writing entries of known size, then comparing
 * the listed paths, the usage text, the bytes freed and what is left. The listing, usage, clearing
 * and start-cleanup tests share one temporary folder, data root and saved-projects folder. Their
 * sums are exact, so an entry left behind by one test can break another, and what clearing does
 * not take is removed by hand. The leftover-folder test works in a fresh folder of its own and
 * passes all its paths in.
 */
#include "projects/working_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "backend_runner/nested_copies.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "projects/store_copies.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/folders/saved_projects_dir.hpp"
#include "shell/test_support.hpp"

namespace zarvo::projects {
namespace {

namespace testing = shell::testing;

TEST(WorkingFiles, ScopesListTheirFoldersAndPrefixedTemporaryEntries) {
  const fs::path temp = desktop::temp_dir();
  testing::write_file(temp / "zarvodesk-parse-1", "x");
  // The capital P makes this a near miss: the checkpoints list below must hold parse-1 and not
  // this one, so the prefix is matched with its case.
  testing::write_file(temp / "zarvodesk-Parse-2", "x");
  testing::write_file(temp / "zarvodesk-meta-3", "x");
  const auto paths = working_file_paths;
  const auto scratch = paths("scratch");
  // The five fixed folders plus meta-3 make six. Stopping here on a shorter list keeps begin() + 5
  // from running past the end.
  ASSERT_GE(scratch.size(), 6u);
  EXPECT_EQ(std::vector<fs::path>(scratch.begin(), scratch.begin() + 5),
            (std::vector<fs::path>{temp / "zarvodesk-media-transcode", temp / "zarvodesk-media-open",
                                   temp / "zarvodesk-media-cache", temp / "zarvodesk-image-thumbnails",
                                   temp / "zarvodesk-video-thumbnails"}));
  // Searched for rather than compared by position, since other entries may follow the fixed
  // folders.
  EXPECT_NE(std::find(scratch.begin(), scratch.end(), temp / "zarvodesk-meta-3"), scratch.end());
  EXPECT_EQ(paths("checkpoints"), std::vector<fs::path>{temp / "zarvodesk-parse-1"});
  const fs::path data = shell::data_dir();
  EXPECT_EQ(paths("media-cache"),
            (std::vector<fs::path>{data / "media-cache", data / "media-originals", data / "media-thumbnails"}));
  EXPECT_EQ(paths("message-stores"),
            (std::vector<fs::path>{data / "message-stores", data / "ip-log-stores", data / "record-stores",
                                   data / "media-stores", data / "parse-runs"}));
  // No line of this test makes the folder, so it exists because the scope was listed.
  EXPECT_TRUE(fs::is_directory(data / "parse-runs"));
  // With a test data root only the stale installers belong here, and there are none.
  EXPECT_TRUE(paths("installer-files").empty());
  EXPECT_TRUE(paths("Scratch").empty());
  // Left in place, parse-1 would add its byte to the checkpoints total that the usage test expects
  // to be exactly 7.
  for (const char* name : {"zarvodesk-parse-1", "zarvodesk-Parse-2", "zarvodesk-meta-3"}) fs::remove(temp / name);
}

TEST(WorkingFiles, ClearingRemovesEntriesOnceAndNeverFollowsLinks) {
  const fs::path temp = desktop::temp_dir();
  const fs::path outside = testing::fresh_dir("outside");
  testing::write_file(outside / "precious", "1234567");
  testing::write_file(temp / "zarvodesk-meta-file", "0123456789");
  testing::write_file(temp / "zarvodesk-meta-folder/inner/f", "12345");
  fs::create_directories(temp / "zarvodesk-media-open");
  fs::create_symlink(outside, temp / "zarvodesk-media-open/link");
  fs::create_symlink(outside / "precious", temp / "zarvodesk-meta-link");
  // The target is never created, so this link has nothing to measure but must still be removed.
  fs::create_symlink(temp / "gone", temp / "zarvodesk-meta-dangling");

  // Naming the scope twice must not double the total: 10 for the file, 5 for inner/f and 7 through
  // each of the two links that lead to precious make 29, and the dangling link adds 0.
  auto freed = clear_working_files({"scratch", "scratch"});
  ASSERT_TRUE(freed) << freed.error();
  // The link to the file counts what it points at, as the usage does.
  EXPECT_EQ(*freed, 10u + 5u + 7u + 7u);
  EXPECT_EQ(testing::read_file(outside / "precious"), "1234567");
  // symlink_status looks at the link itself. A plain exists would follow the dangling link and
  // answer false even if it were still there.
  for (const char* name : {"zarvodesk-meta-file", "zarvodesk-meta-folder", "zarvodesk-media-open",
                           "zarvodesk-meta-link", "zarvodesk-meta-dangling"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / name))) << name;

  EXPECT_EQ(clear_working_files({}).value(), 0u);
  testing::write_file(temp / "zarvodesk-meta-again", "abc");
  // The scopes are taken in order: scratch is cleared, then the wrongly cased name ends the call
  // with its error. The next check shows that the first removal is not undone.
  EXPECT_EQ(clear_working_files({"scratch", "Scratch", "checkpoints"}).error(), "Unknown working file scope: Scratch");
  EXPECT_FALSE(fs::exists(temp / "zarvodesk-meta-again"));
}

TEST(WorkingFiles, UsageHasEveryScopeInSortedOrder) {
  const fs::path temp = desktop::temp_dir();
  testing::write_file(temp / "zarvodesk-parse-7/part", "12345");
  testing::write_file(temp / "zarvodesk-parse-7.json", "12");
  testing::write_file(temp / "zarvodesk-Parse-8", "123456789");
  testing::write_file(shell::data_dir() / "record-stores/s.sqlite", "1234");
  // Checkpoints come to 7, from 5 bytes inside the parse-7 folder and 2 in the parse-7.json file
  // beside it. The 9 bytes of Parse-8 appear under no scope.
  EXPECT_EQ(working_files_usage(),
            R"({"checkpoints":7,"installer-files":0,"media-cache":0,"message-stores":4,"scratch":0})");
  // 7 bytes of checkpoints and 4 of record-stores make 11.
  EXPECT_EQ(clear_working_files({"checkpoints", "message-stores"}).value(), 11u);
  EXPECT_TRUE(fs::exists(temp / "zarvodesk-Parse-8"));
  EXPECT_EQ(working_files_usage(),
            R"({"checkpoints":0,"installer-files":0,"media-cache":0,"message-stores":0,"scratch":0})");
  // Measuring makes the cleared work folders again.
  EXPECT_TRUE(fs::is_directory(shell::data_dir() / "record-stores"));
  // No scope covers this name, so clearing never takes it away.
  fs::remove(temp / "zarvodesk-Parse-8");
}

// What killed parses, saves and tower-dump reads leave: unfinished stores in a
// run folder, unfinished copies in a project's data folder, nested-archive
// folders and request files.
TEST(KilledWorkLeftovers, CountAsScratchAndGoAtStartButNothingInUse) {
  const fs::path temp = desktop::temp_dir();
  const fs::path run = shell::data_dir() / "parse-runs/1700000000-00000000abcd";
  testing::write_file(run / "message-stores/meta-1.sqlite", "done");
  testing::write_file(run / "message-stores/meta-2.sqlite.partial", "half");
  testing::write_file(run / "record-stores/mail-3.sqlite.partial", "half");
  const fs::path projects = shell::saved_projects_dir().value();
  const fs::path data = projects / "Case 7.data";
  // Lies beside the pending copies but has a finished name, so it must be neither counted nor
  // removed.
  testing::write_file(data / "index-aa.sqlite", "kept copy");
  testing::write_file(data / "index-bb.pending", "0123456789");   // 10 bytes
  testing::write_file(data / "index-cc.index.pending", "01234");  // 5
  testing::write_file(projects / "Case 7.json", "{}");
  const fs::path abandoned = temp / "zarvodesk-nested-abandoned";
  testing::write_file(abandoned / "tmp1.zip", "1234567");  // 7
  testing::write_file(abandoned / backend_runner::kNestedCopiesLock, "");
  // Aged only after its files are written, because creating a file in a folder renews the folder's
  // modification time.
  testing::age_file(abandoned, 600);
  // A killed read's request names evidence files; a hand-over's own is kept while the back end may yet read it.
  const fs::path request = temp / "zarvo-tower-dump-1766612000000000000.json";
  testing::write_file(request, R"({"action":"read","paths":["/evidence/site-a.csv"]})");  // 50
  testing::age_file(request, 600);
  // Has the same kind of name as the request above but is not aged, so age alone decides that this
  // one stays.
  const fs::path fresh_request = temp / "zarvo-tower-dump-1766612999000000000.json";
  testing::write_file(fresh_request, "{}");
  const fs::path in_use = temp / "zarvodesk-nested-in-use";
  testing::write_file(in_use / "tmp2.zip", "123");
  testing::write_file(in_use / backend_runner::kNestedCopiesLock, "");
  // Aged like the abandoned folder, so the lock held below is what sets the two apart.
  testing::age_file(in_use, 600);
  // An flock belongs to the open file, so a separate open of the lock file conflicts with it even
  // within this process. The descriptor has to stay open until the cleanup has been checked, since
  // closing it drops the lock.
  const int lock = ::open((in_use / backend_runner::kNestedCopiesLock).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  const auto scratch_usage = [] { return json::parse(working_files_usage())["scratch"].get<std::uint64_t>(); };
  // 72 bytes: the two pending copies, the abandoned archive and the old request. The locked
  // folder's 3 bytes, the fresh request's 2 and the partial stores in the run folder are not part
  // of scratch.
  EXPECT_EQ(scratch_usage(), 10u + 5u + 7u + 50u);
  {
    // While a save copies, its pending copies are neither counted nor cleared.
    std::promise<void> copying, done;
    // The second thread holds the shared lock until done is set. Waiting for copying first makes
    // sure the lock is held before anything is measured.
    std::thread save([&] {
      std::shared_lock saving(store_copy_lock);
      copying.set_value();
      done.get_future().wait();
    });
    copying.get_future().wait();
    EXPECT_EQ(scratch_usage(), 7u + 50u);
    // Both calls must pass over the pending copies instead of waiting for the lock: done is set
    // only after them, so a wait would hang the test. 57 bytes go and the 15 pending ones stay.
    EXPECT_EQ(clear_working_files({"scratch"}).value(), 7u + 50u);
    EXPECT_TRUE(fs::exists(data / "index-bb.pending"));
    // Has to come before join, as the thread ends only once done is set.
    done.set_value();
    save.join();
  }
  // The clearing above took the abandoned folder and the request, so both are made again for the
  // start cleanup, this time with no lock file in the folder.
  testing::write_file(abandoned / "tmp1.zip", "1234567");
  testing::age_file(abandoned, 600);
  testing::write_file(request, "{}");
  testing::age_file(request, 600);

  remove_killed_work_leftovers();
  // In the same folder, the finished store stays and the one ending in .partial goes.
  EXPECT_EQ(testing::names_in(run / "message-stores"), std::vector<std::string>{"meta-1.sqlite"});
  EXPECT_TRUE(testing::names_in(run / "record-stores").empty());
  EXPECT_EQ(testing::names_in(data), std::vector<std::string>{"index-aa.sqlite"});
  EXPECT_TRUE(fs::exists(projects / "Case 7.json"));
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_FALSE(fs::exists(request));
  EXPECT_TRUE(fs::exists(fresh_request));
  EXPECT_TRUE(fs::exists(in_use / "tmp2.zip"));
  // The locked folder and the fresh request are still on disk, yet count for nothing while they
  // may be in use.
  EXPECT_EQ(scratch_usage(), 0u);

  ::close(lock);
  fs::remove(fresh_request);
  fs::remove_all(in_use);
  // The finished store survives the cleanup, and its bytes would otherwise count in
  // message-stores, which lists parse-runs.
  fs::remove_all(run);
  fs::remove_all(data);
  fs::remove(projects / "Case 7.json");
}

TEST(LeftoverFolder, NeverOffersAFolderThatHoldsWhatIsInUse) {
  const fs::path root = testing::fresh_dir("leftover");
  const fs::path shell_folder = root / "share/com.vemo.zarvodesk";
  const fs::path data = root / "share/Zarvo";
  const fs::path projects = root / "Documents/Zarvo/saved-projects";
  fs::create_directories(shell_folder);
  fs::create_directories(data);
  fs::create_directories(projects);
  // The base case that the others vary. Its web-view folder is never created, so a missing folder
  // there does not block the offer.
  const LeftoverCandidate apart{shell_folder, data, projects, root / "elsewhere/main-software-video"};
  // A row changes one path of the base case, or respells it, and tells the expected answer; what
  // is printed when the row fails.
  struct Case {
    std::string what;
    LeftoverCandidate candidate;
    bool offered;
  } cases[] = {
      {"an old folder apart from everything in use", apart, true},
      {"the same folder as the data folder",
       {shell_folder / ".", shell_folder, projects, apart.web_view_folder},
       false},
      {"the web view's data folder inside",
       {shell_folder, data, projects, shell_folder / "main-software-video"},
       false},
      {"the data folder inside", {shell_folder, shell_folder / "Zarvo", projects, apart.web_view_folder}, false},
      {"the saved projects inside", {shell_folder, data, shell_folder / "projects/", apart.web_view_folder}, false},
      {"a folder that is not there", {root / "missing", data, projects, apart.web_view_folder}, false},
      {"a sibling whose name only begins the same",
       {shell_folder, data, root / "share/com.vemo.zarvodesk2/p", apart.web_view_folder},
       true},
  };
  // The rows show that paths are compared as folders, not as text: the added "." still names the
  // data folder, while the sibling ending in 2 shares the opening letters without lying inside.
  // Folders that do not exist yet still count as inside.
  for (const auto& c : cases) EXPECT_EQ(leftover_folder_removable(c.candidate), c.offered) << c.what;

  // Settings not carried over yet, and saved projects that mention the folder,
  // keep it too.
  testing::write_file(shell_folder / "instagram-session.json", "{}");
  // The settings file has no counterpart in the data folder yet, so removing the old folder would
  // lose it.
  EXPECT_FALSE(leftover_folder_removable(apart));
  testing::write_file(data / "instagram-session.json", "{}");
  EXPECT_TRUE(leftover_folder_removable(apart));
  // The text mentions the folder but the file is not a .json one, so it does not count. The .json
  // file written next does, with the name in the middle of a longer path.
  testing::write_file(projects / "p.txt", "com.vemo.zarvodesk");
  EXPECT_TRUE(leftover_folder_removable(apart));
  testing::write_file(projects / "p.meta.json", R"({"sourcePaths":["/x/com.vemo.zarvodesk/a"]})");
  EXPECT_FALSE(leftover_folder_removable(apart));
  fs::remove(projects / "p.meta.json");
  // A folder with a .json name cannot be read as a file. What it mentions stays unknown, and the
  // answer must then be to keep the old folder.
  fs::create_directory(projects / "unreadable.json");
  EXPECT_FALSE(leftover_folder_removable(apart));
  fs::remove(projects / "unreadable.json");
  // With no saved-projects folder there is nothing that could mention the old one, so its absence
  // does not block removal.
  EXPECT_TRUE(leftover_folder_removable({shell_folder, data, root / "no-projects", apart.web_view_folder}));
}

}  // namespace
}  // namespace zarvo::projects
