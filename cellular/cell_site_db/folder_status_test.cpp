/*
 * Checks the folder status against real files in fresh directories, and the cloud and default
 * folder rules against chosen environment variables. Since those rules read the process
 * environment, each such test holds an `Environment` object for as long as its expectations run.
 * The expected values also pin edge cases such as empty variables, missing closing separators and
 * neighbouring files.
 */
#include "cellular/cell_site_db/folder_status.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::fresh_dir;

// Sets (or, for null, unsets) the variables for one test and puts them back.
class Environment {
 public:
  // Each old value is copied into a string before `set` runs, because the pointer from `getenv`
  // may no longer hold once the variable changes.
  explicit Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  // A variable that was unset is unset again rather than set to empty text, since the code under
  // test tells the two apart.
  ~Environment() {
    for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  static void set(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(FolderStatus, AFolderWithoutADatabaseIsLeftAsItIs) {
  const fs::path folder = fresh_dir("status-empty") / "not made";
  const auto status = database_folder_status(folder.string(), true);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, json({{"exists", false},
                           {"file", (folder / "cell-sites.sqlite").string()},
                           {"size", 0},
                           {"lists", 0},
                           {"sync", false},
                           {"old_copy", 0},
                           {"compacting", true}}));
  // Asking for the status must not make the folder, which was deliberately named but never
  // created.
  EXPECT_FALSE(fs::exists(folder));
}

TEST(FolderStatus, SizesAreThoseOfTheMainFilesAlone) {
  const fs::path folder = fresh_dir("status-sizes");
  {
    // The connection leaves scope with this block, before the filler "-wal" file is written beside
    // the database.
    sql::Connection db = testing::open_test_db(folder);
    exec(db,
         "INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) VALUES "
         "(1, 'att', '2024-06', 'month', 'June', 'a', 'f1'), (2, 'att', '2024-07', 'month', 'July', 'a', 'f2')");
  }
  // The sizes differ so that a mix-up shows: counting the old copy's "-wal" file too would give
  // 1333 instead of 1234.
  std::ofstream(folder / "cell-sites.before-compact.sqlite") << std::string(1234, 'x');
  std::ofstream(folder / "cell-sites.sqlite-wal") << std::string(99, 'x');
  std::ofstream(folder / "cell-sites.before-compact.sqlite-wal") << std::string(99, 'x');
  const auto status = database_folder_status(folder.string(), false);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["exists"], true);
  EXPECT_EQ((*status)["size"], fs::file_size(folder / "cell-sites.sqlite"));
  EXPECT_EQ((*status)["lists"], 2);
  EXPECT_EQ((*status)["old_copy"], 1234);
  ASSERT_TRUE(find_old_copy(folder.string()));
  EXPECT_EQ(find_old_copy(folder.string())->path, folder / "cell-sites.before-compact.sqlite");

  fs::create_directories(folder / "text");
  // The file exists, so the status goes on to open it; 300 letters are no SQLite database, and the
  // error text must come back unchanged.
  std::ofstream(folder / "text" / "cell-sites.sqlite") << std::string(300, 'x');
  EXPECT_EQ(database_folder_status((folder / "text").string(), false),
            std::unexpected(std::string("file is not a database")));
}

TEST(FolderStatus, CloudFoldersAreKnownByTheirText) {
  struct Case {
    const char* folder;
    bool synced;
  };
  {
    // The first root has no closing separator and the second has one. So "OneDriveArchive" matches
    // the first as a plain prefix, while "/home/user/Work Drive" is one character too short for
    // the second. The empty third gives no root.
    const Environment env{{"OneDrive", "C:\\Users\\user\\OneDrive"},
                          {"OneDriveCommercial", "/home/user/Work Drive/"},
                          {"OneDriveConsumer", ""}};
    EXPECT_EQ(cloud_folder_roots(),
              (std::vector<std::string>{"c:\\users\\user\\onedrive", "\\home\\user\\work drive\\"}));
    for (const Case& c : {Case{"c:/users/user/onedrive/cells", true}, Case{"C:\\Users\\user\\OneDriveArchive", true},
                          Case{"D:\\Cells", false}, Case{"/home/user/Work Drive/cells", true},
                          Case{"/home/user/Work Drive", false}, Case{"/HOME/USER/WORK DRIVE/x", true}})
      EXPECT_EQ(is_cloud_synced_folder(c.folder), c.synced) << c.folder;
  }
  // With all three variables unset, only the markers can decide, whatever the machine running the
  // test has set.
  const Environment none{{"OneDrive", nullptr}, {"OneDriveCommercial", nullptr}, {"OneDriveConsumer", nullptr}};
  EXPECT_TRUE(cloud_folder_roots().empty());
  for (const Case& c :
       {Case{"C:\\Users\\user\\OneDrive - Some Firm\\Cells", true}, Case{"/home/user/Dropbox/Cells", true},
        Case{"C:\\Users\\user\\Google Drive\\Cells", true}, Case{"/home/user/GOOGLE DRIVE/cells", true},
        Case{"C:\\Users\\user\\OneDrive", false}, Case{"/home/user/OneDrive/", true},
        Case{"C:\\Users\\user\\MyDropbox\\Cells", false}, Case{"", false}})
    EXPECT_EQ(is_cloud_synced_folder(c.folder), c.synced) << c.folder;
}

TEST(FolderStatus, TheDefaultFolderLiesInTheProfile) {
  struct Case {
    const char* profile;
    const char* home;
    const char* folder;
  } cases[] = {
      {"C:\\Users\\user", "/home/user", "C:\\Users\\user/Zarvo Cell Site Database"},
      {"C:\\Users\\user\\", nullptr, "C:\\Users\\user\\Zarvo Cell Site Database"},
      {"", "/home/user", "Zarvo Cell Site Database"},
      {nullptr, "/home/user", "/home/user/Zarvo Cell Site Database"},
      {nullptr, "/home/user/", "/home/user/Zarvo Cell Site Database"},
      {nullptr, nullptr, "/Zarvo Cell Site Database"},
  };
  // The cases cover a separator already at the end, which is not doubled, an empty profile, which
  // does not fall back to HOME, and both variables unset, which leaves "/".
  for (const auto& c : cases) {
    const Environment env{{"USERPROFILE", c.profile}, {"HOME", c.home}};
    EXPECT_EQ(default_database_folder(), c.folder) << (c.profile ? c.profile : "-") << " " << (c.home ? c.home : "-");
  }
}

}  // namespace
}  // namespace zarvo::cell_site_db
