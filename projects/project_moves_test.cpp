/*
 * Runs the rename, sync, delete and reveal commands on real files and checks the names left in the
 * folder, the JSON inside and the error texts. Each test first directs the commands to a folder of
 * its own, then fills it as needed. Failures are brought about by a renamer or launcher passed in,
 * or by something placed in the way on disk. Comparing the whole folder listing also catches
 * leftovers, such as a pending file or an old sidecar.
 */
#include "projects/project_moves.hpp"

#include <gtest/gtest.h>

#include "platform/time/date_text.hpp"
#include "projects/project_files.hpp"
#include "shell/folders/saved_projects_dir.hpp"
#include "shell/test_support.hpp"

namespace zarvo::projects {
namespace {

namespace testing = shell::testing;

// The commands take no folder argument, so this writes the folder's path into the location file in
// the test world's data folder. It has to run before the first command of a test, or that command
// would look wherever the file pointed before.
fs::path projects_folder_for_moves(const std::string& name) {
  const fs::path folder = testing::fresh_dir(name);
  testing::write_file(testing::world().data / shell::kSavedProjectsLocationFile, folder.string());
  return folder;
}

// A project "{id}.json" with a data folder holding one store copy that the
// project names by its path in that folder.
void saved_project_with_store(const fs::path& folder, const std::string& id, const std::string& name) {
  fs::create_directories(folder / (id + ".data"));
  testing::write_file(folder / (id + ".data") / "index-1.jsonl", "x\n");
  testing::write_file(folder / (id + ".json"),
                      json_text(json{{"metadata",
                                      {{"id", id},
                                       {"name", name},
                                       {"createdAt", "c"},
                                       {"updatedAt", "u"},
                                       {"sourcePaths", json::array()},
                                       {"providerCount", 0},
                                       {"profileCount", 0}}},
                                     {"s", {{"path", (folder / (id + ".data") / "index-1.jsonl").string()}}}}));
  // The sidecar starts as an empty object, so finding the full metadata in it after a rename
  // proves that it was written anew and not merely moved.
  testing::write_file(folder / (id + ".meta.json"), "{}");
}

TEST(ProjectRename, MovesTheFilesAndPointsTheStoresAtTheMovedFolder) {
  const fs::path folder = projects_folder_for_moves("rename-moves");
  saved_project_with_store(folder, "old", "Old");
  // The blanks around the id and the name are there on purpose: the file must become "new.json"
  // and the name "New name".
  auto renamed = rename_saved_project("old", " new ", "  New name ");
  ASSERT_TRUE(renamed) << renamed.error();
  const json project = json::parse(*renamed);
  EXPECT_EQ(project["metadata"]["id"], "new");
  EXPECT_EQ(project["metadata"]["name"], "New name");
  EXPECT_TRUE(time::read_rfc3339(project["metadata"]["updatedAt"].get<std::string>()));
  EXPECT_TRUE(project["metadata"]["updatedAt"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(project["s"]["path"], (folder / "new.data" / "index-1.jsonl").string());
  // The answer and the file must agree byte for byte, not just as JSON, since both are the text of
  // the same project value.
  EXPECT_EQ(testing::read_file(folder / "new.json"), *renamed);
  EXPECT_EQ(testing::names_in(folder), (std::vector<std::string>{"new.data", "new.json", "new.meta.json"}));
  EXPECT_EQ(json::parse(testing::read_file(folder / "new.meta.json")), project["metadata"]);

  // The same id with a new name keeps every file name.
  auto named = rename_saved_project("new", "new", "Third");
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(json::parse(*named)["metadata"]["name"], "Third");
  EXPECT_EQ(testing::names_in(folder), (std::vector<std::string>{"new.data", "new.json", "new.meta.json"}));
}

TEST(ProjectRename, RefusesTakenNamesAndKeepsEverything) {
  const fs::path folder = projects_folder_for_moves("rename-refused");
  saved_project_with_store(folder, "Smith", "Smith");
  // Where letter case counts, "Smith" and "smith" are two projects, so renaming one to the other
  // is a clash and not a respelling.
  saved_project_with_store(folder, "smith", "Other");
  // An empty plain file is enough to block the data folder's name, because the check asks only
  // whether something stands there. No "taken.json" exists, so the earlier check on the project
  // file lets the rename through to this one.
  testing::write_file(folder / "taken.data", "");
  const auto before = testing::names_in(folder);
  // Each row trips one check and is sound in the rest: "Smith 2" is a free name, so the rows that
  // use it fail for their id alone. " OTHER " clashes with "Other", which shows that names are
  // compared trimmed and without regard to letter case.
  struct Case {
    const char* new_id;
    const char* name;
    const char* error;
  } cases[] = {
      {"smith", "Smith 2", "A saved project with that name already exists. Choose a different name."},
      {"taken", "Smith 2", "A saved project data folder with that name already exists."},
      {"x", "   ", "Enter a project name."},
      {"x", " OTHER ",
       "A saved project is already named \"OTHER\". Choose a different name so the two can be told apart."},
      {"CON", "Smith 2", "Invalid project id"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::outcome(rename_saved_project("Smith", c.new_id, c.name)), c.error);
  EXPECT_EQ(testing::outcome(rename_saved_project("gone", "x", "Smith 2")), "Saved project was not found.");
  // This is valid JSON whose metadata is an array, so the refusal comes after parsing and yet
  // before any file moves.
  testing::write_file(folder / "flat.json", R"({"metadata":[]})");
  EXPECT_EQ(testing::outcome(rename_saved_project("flat", "x", "Flat")), "Saved project metadata is incomplete.");
  // The test's own extra file goes first, so that the listing can equal the one taken at the
  // start.
  fs::remove(folder / "flat.json");
  EXPECT_EQ(testing::names_in(folder), before);
  EXPECT_EQ(json::parse(testing::read_file(folder / "smith.json"))["metadata"]["name"], "Other");
}

TEST(ProjectRename, PutsTheFilesBackWhenALaterStepFails) {
  const fs::path folder = projects_folder_for_moves("rename-rollback");
  saved_project_with_store(folder, "a", "A");
  const std::string text = testing::read_file(folder / "a.json");
  const auto before = testing::names_in(folder);

  // The data folder cannot be moved.
  const ProjectRenamer refuse_folders = [](const fs::path& from,
                                           const fs::path& to) -> std::expected<void, std::string> {
    // Only the folder has the extension ".data", so "a.json" does move to "b.json" before the
    // failure. The undo runs through this same renamer, which lets the file back.
    if (from.extension() == ".data") return std::unexpected(std::string("Permission denied (os error 13)"));
    return rename_without_replacing(from, to);
  };
  EXPECT_EQ(testing::outcome(rename_saved_project_files(folder, "a", "b", "B", refuse_folders)),
            "Failed to rename saved project data: Permission denied (os error 13)");
  EXPECT_EQ(testing::names_in(folder), before);
  // The text must be the old one to the byte: the new id, name and time were set in memory and
  // must not have reached the file.
  EXPECT_EQ(testing::read_file(folder / "a.json"), text);

  // The renamed file cannot be written: its pending name is taken by a folder.
  fs::create_directories(folder / "b.pending" / "inside");
  // Here both moves succeed and the write fails, so the folder and the file both have to come
  // back. The folder "inside" keeps "b.pending" from being empty, so a plain remove cannot clear
  // it out of the way.
  const auto moved = rename_saved_project_files(folder, "a", "b", "B");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().starts_with("Failed to update saved project: ")) << moved.error();
  fs::remove_all(folder / "b.pending");
  EXPECT_EQ(testing::names_in(folder), before);
  EXPECT_EQ(testing::read_file(folder / "a.json"), text);
}

TEST(ProjectSync, MovesFilesButNeverTheUnsavedWorkspace) {
  const fs::path folder = projects_folder_for_moves("sync");
  // No project "same" was saved, so the answer shows that equal ids, once trimmed, return before
  // the disk is looked at.
  EXPECT_EQ(sync_saved_project_file_name(" same ", "same").value_or("?"), "same");
  // The reserved id is refused as source and as target, the second time with a leading blank that
  // validation trims before the comparison.
  for (auto [a, b] : {std::pair{"__unsaved_workspace__", "x"}, std::pair{"x", " __unsaved_workspace__"}})
    EXPECT_EQ(testing::outcome(sync_saved_project_file_name(a, b)), "The unsaved workspace has no name of its own.");
  saved_project_with_store(folder, "one", "One");
  EXPECT_EQ(sync_saved_project_file_name("one", "two").value_or("?"), "two");
  // Sync passes no name, so the project keeps "One" though its files are now called "two".
  EXPECT_EQ(json::parse(testing::read_file(folder / "two.json"))["metadata"]["name"], "One");
  EXPECT_EQ(testing::names_in(folder), (std::vector<std::string>{"two.data", "two.json", "two.meta.json"}));
}

TEST(ProjectDelete, RemovesTheProjectWithItsFolderAndSidecarOnly) {
  const fs::path folder = projects_folder_for_moves("delete");
  saved_project_with_store(folder, "a", "A");
  saved_project_with_store(folder, "b", "B");
  // With its project file gone, "b" counts as deleted already: the call succeeds and must leave
  // the data folder and the sidecar as they are.
  fs::remove(folder / "b.json");
  EXPECT_EQ(testing::outcome(delete_saved_project("a")), "answered");
  EXPECT_EQ(testing::outcome(delete_saved_project("b")), "answered");
  EXPECT_EQ(testing::names_in(folder), (std::vector<std::string>{"b.data", "b.meta.json"}));
  EXPECT_EQ(testing::outcome(delete_saved_project("CON")), "Invalid project id");
}

TEST(ProjectReveal, HandsTheFolderToTheOpenerAsOneArgument) {
  // The blanks and the ampersand would be split or acted on by a shell, so the name arrives whole
  // only if it is passed as a single argument.
  const fs::path folder = projects_folder_for_moves("reveal & more");
  std::vector<std::string> argv;
  const shell::OpenerLauncher record = [&](const std::vector<std::string>& given) -> std::expected<void, std::string> {
    argv = given;
    return {};
  };
  EXPECT_EQ(testing::outcome(reveal_saved_project("p", record)), "Saved project was not found.");
  // The list is still empty, so the launcher was not called for a project that does not exist.
  EXPECT_TRUE(argv.empty());
  // An empty object will do, since revealing checks that the file is there and does not read it.
  testing::write_file(folder / "p.json", "{}");
  EXPECT_EQ(reveal_saved_project("p", record).value_or("?"), folder.string());
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv.back(), folder.string());
  const shell::OpenerLauncher broken = [](const std::vector<std::string>&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("No such file or directory (os error 2)"));
  };
  EXPECT_EQ(testing::outcome(reveal_saved_project("p", broken)),
            "Failed to open saved project location: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zarvo::projects
