#include "shell/files/system_opener.hpp"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "shell/test_support.hpp"

namespace zarvo::shell {
namespace {

namespace fs = std::filesystem;
using testing::fresh_dir;
using testing::read_file_once_present;
using testing::write_file;

struct Recorder {
  std::vector<std::vector<std::string>> calls;
  std::optional<std::string> failure;
  OpenerLauncher launcher() {
    return [this](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
      calls.push_back(argv);
      if (failure) return std::unexpected(*failure);
      return {};
    };
  }
};

TEST(SystemOpener, LinksPathsAndErrors) {
  const fs::path dir = fresh_dir("opener");
  write_file(dir / "a&b c.txt", "x");
  fs::create_directories(dir / "folder");
  const std::string file = (dir / "a&b c.txt").string();

  struct Row {
    std::string target;
    std::string error;   // empty: opened
    std::string opened;  // the last argv element
    bool resolved;       // the resolver was asked
  };
  const std::vector<Row> rows = {
      {"   \t ", "Target path/URL is empty", "", true},
      {"", "Target path/URL is empty", "", true},
      {"  HTTPS://Example.com/a b?x=1&y=2  ", "", "HTTPS://Example.com/a b?x=1&y=2", false},
      {"mailto:", "", "mailto:", false},
      {"mailto", "File does not exist: mailto", "", true},
      {"file:///nowhere/at/all", "", "file:///nowhere/at/all", false},
      {"ftp://example.com/x", "File does not exist: ftp://example.com/x", "", true},
      {" " + file + " ", "", file, true},
      {(dir / "folder").string(), "", (dir / "folder").string(), true},
      {(dir / "gone.txt").string(), "File does not exist: " + (dir / "gone.txt").string(), "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    Recorder recorder;
    bool asked = false;
    auto result = open_target_with_system(
        row.target,
        [&](std::string_view path) {
          asked = true;
          return path_as_given(path);
        },
        recorder.launcher());
    EXPECT_EQ(asked, row.resolved);
    if (row.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      ASSERT_EQ(recorder.calls.size(), 1u);
      EXPECT_EQ(recorder.calls[0].back(), row.opened);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), row.error);
      EXPECT_TRUE(recorder.calls.empty());
    }
  }
}

TEST(SystemOpener, OpensWhatTheResolverFoundAndNeverAnOption) {
  const fs::path dir = fresh_dir("opener-resolved");
  write_file(dir / "extracted.jpg", "x");
  write_file(dir / "-rf", "x");
  Recorder recorder;
  // A member recorded in an archive comes back as its extracted copy.
  ASSERT_TRUE(open_target_with_system(
      "/case/missing.jpg", [&](std::string_view) { return (dir / "extracted.jpg").string(); }, recorder.launcher()));
  EXPECT_EQ(recorder.calls.back().back(), (dir / "extracted.jpg").string());

  const fs::path before = fs::current_path();
  fs::current_path(dir);
  auto dashed = open_target_with_system("-rf", path_as_given, recorder.launcher());
  fs::current_path(before);
  ASSERT_TRUE(dashed.has_value());
  EXPECT_EQ(recorder.calls.back().back(), (dir / "-rf").string());

  recorder.failure = "No such file or directory (os error 2)";
  auto failed = open_target_with_system("https://example.com", path_as_given, recorder.launcher());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Failed to launch system opener: No such file or directory (os error 2)");
}

TEST(SystemOpener, RevealOpensTheFolderThatHoldsTheItem) {
  const fs::path dir = fresh_dir("reveal");
  write_file(dir / "report.pdf", "x");
  fs::create_directories(dir / "sub");
  Recorder recorder;
  ASSERT_TRUE(reveal_path_with_system((dir / "report.pdf").string(), recorder.launcher()));
  EXPECT_EQ(recorder.calls.back().back(), dir.string());
  ASSERT_TRUE(reveal_path_with_system((dir / "sub").string() + "/", recorder.launcher()));
  EXPECT_EQ(recorder.calls.back().back(), dir.string());
  auto missing = reveal_path_with_system((dir / "nope").string(), recorder.launcher());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "File does not exist: " + (dir / "nope").string());
}

// Files the opener would run are shown in their folder; documents open.
TEST(SystemOpener, RevealsFilesThatWouldRunInsteadOfOpeningThem) {
  const fs::path dir = fresh_dir("opener-runs");
  struct Row {
    std::string name;
    std::string content;
    bool exec_bit;
    bool revealed;
  };
  const std::vector<Row> rows = {
      {"report.pdf", "%PDF-1.7", false, false},
      {"notes.txt", "", false, false},
      {"launcher.desktop", "[Desktop Entry]", false, true},
      {"RUN.SH", "echo", false, true},
      {"tool.AppImage", "x", false, true},
      {"script.txt", "#!/bin/sh\nid\n", false, true},
      {"binary.jpg",
       std::string("\x7f"
                   "ELF\x02\x01",
                   6),
       false, true},
      {"marked.pdf", "%PDF-1.7", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = dir / row.name;
    write_file(file, row.content);
    if (row.exec_bit) fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(would_run_when_opened(file.string()), row.revealed);
    Recorder recorder;
    auto outcome = open_target_with_system(file.string(), path_as_given, recorder.launcher());
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(*outcome, row.revealed ? OpenOutcome::revealed : OpenOutcome::opened);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].back(), row.revealed ? dir.string() : file.string());
  }
  // A folder carries an exec bit and still opens as itself.
  Recorder recorder;
  EXPECT_EQ(open_target_with_system(dir.string(), path_as_given, recorder.launcher()), OpenOutcome::opened);
  EXPECT_EQ(recorder.calls.back().back(), dir.string());
}

// The real launcher against a stand-in opener on PATH: the target reaches it
// as one argument, whatever it holds.
TEST(SystemOpener, DesktopOpenerGetsTheTargetAsOneArgument) {
  const fs::path bin = fresh_dir("opener-bin");
  const fs::path record = bin / "record";
  for (const char* name : {"xdg-open", "gio"}) {
    write_file(bin / name, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" + record.string() + ".tmp\"\n/bin/mv \"" +
                               record.string() + ".tmp\" \"" + record.string() + "\"\n");
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  const std::string saved_path = std::getenv("PATH");
  auto opened_with = [&](const std::string& target) {
    fs::remove(record);
    EXPECT_TRUE(open_target_with_system(target).has_value());
    return read_file_once_present(record);
  };
  setenv("PATH", bin.c_str(), 1);
  const std::string link = "https://example.com/?a=1&b=$(id);x";
  EXPECT_EQ(opened_with(link), (bin / "xdg-open").string() + "\n" + link + "\n");
  fs::remove(bin / "xdg-open");
  EXPECT_EQ(opened_with(link), (bin / "gio").string() + "\nopen\n" + link + "\n");
  setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace zarvo::shell
