/*
 * Tests spawn, wait_exit_code and find_on_path with real shells. spawn offers no pipe, so the
 * fixture's run() names a file in the OUT variable, lets the script write there, and reads it only
 * after the child has ended. Each test has its own temporary folder, removed afterwards.
 */
#include "platform/process/spawn.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace zarvo::process {
namespace {

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp changes this text in place, so it needs a buffer that can be written to.
    std::string pattern = (fs::temp_directory_path() / "zarvo-spawn-test-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    out = dir / "out";
  }
  void TearDown() override { fs::remove_all(dir); }
  // Runs a script of ours with `args` after it and returns what it wrote to `out`.
  std::string run(const std::string& script, std::vector<std::string> args = {}, SpawnOptions options = {}) {
    // The last "sh" becomes $0, so that "$@" in the script is exactly `args`.
    std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Passed as a variable, so the path is never part of the script's text and needs no escaping
    // there.
    options.environment.emplace_back("OUT", out.string());
    auto pid = spawn(argv, options);
    EXPECT_TRUE(pid.has_value());
    if (!pid) return "";
    // Kept for tests that compare the child's pid with what the script reported.
    last_pid = *pid;
    // Must come before the read, or the file could be missing or half written. The code is that of
    // the script's last command, so scripts have to end on one that succeeds.
    EXPECT_EQ(wait_exit_code(*pid), 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir;
  fs::path out;
  pid_t last_pid = 0;
};

TEST_F(SpawnTest, ArgumentsArriveWholeAndUnchanged) {
  // printf repeats its format for each argument; the empty last one gives the blank line at the
  // end.
  EXPECT_EQ(run(R"(printf '%s\n' "$@" > "$OUT")", {"a b", "x&y;z", "$(id)", "-rf", ""}), "a b\nx&y;z\n$(id)\n-rf\n\n");
}

TEST_F(SpawnTest, EnvironmentOverridesReplaceInheritedValues) {
  setenv("ZARVO_SPAWN_PROBE", "inherited", 1);
  SpawnOptions options;
  options.environment.emplace_back("ZARVO_SPAWN_PROBE", "given");
  // A count of 1 shows that the inherited entry was replaced, not joined by a second.
  EXPECT_EQ(run(R"(env | grep -c '^ZARVO_SPAWN_PROBE=' > "$OUT"; echo "$ZARVO_SPAWN_PROBE" >> "$OUT")", {}, options),
            "1\ngiven\n");
  // Without the option the old value is back, so the override touched only the child's copy.
  EXPECT_EQ(run(R"(echo "$ZARVO_SPAWN_PROBE" > "$OUT")"), "inherited\n");
  unsetenv("ZARVO_SPAWN_PROBE");
}

TEST_F(SpawnTest, ChildGetsNoDescriptorOfOursAndItsOwnGroup) {
  const int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // A number below 3 would be open in the child in any case.
  ASSERT_GE(leaked, 3);
  // With the descriptor closed, the first command writes nothing and the next one creates the
  // file. Field 5 of the stat line is the process group. read meets the end of the null device at
  // once and leaves x empty.
  const std::string text =
      run("test -e /proc/self/fd/" + std::to_string(leaked) + R"( && echo open > "$OUT"; cut -d' ' -f5 /proc/$$/stat >> "$OUT"; read x; echo "stdin:$x" >> "$OUT")");
  close(leaked);
  EXPECT_EQ(text, std::to_string(last_pid) + "\nstdin:\n");
}

TEST_F(SpawnTest, FailuresAndExitCodes) {
  SpawnOptions on_path;
  on_path.search_path = true;
  // A missing program is reported by spawn itself, not as an exit code from a child.
  auto missing = spawn({"zarvo-no-such-program"}, on_path);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto three = spawn({"/bin/sh", "-c", "exit 3"});
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(wait_exit_code(*three), 3);
  auto killed = spawn({"/bin/sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(wait_exit_code(*killed), std::nullopt);
}

TEST_F(SpawnTest, FindsExecutablesOnPath) {
  const fs::path first = dir / "first", second = dir / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  // Comes first on the path but has no execute bit, so it must be passed over.
  std::ofstream(first / "tool") << "not executable";
  std::ofstream(second / "tool") << "#!/bin/sh\n";
  fs::permissions(second / "tool", fs::perms::owner_all);
  const char* saved = std::getenv("PATH");
  // Copied, as setenv may invalidate the pointer from getenv.
  const std::string saved_path = saved ? saved : "";
  setenv("PATH", ("::" + first.string() + ":" + second.string()).c_str(), 1);
  EXPECT_EQ(find_on_path("tool"), second / "tool");
  EXPECT_EQ(find_on_path("absent"), std::nullopt);
  EXPECT_EQ(find_on_path("first/tool"), std::nullopt);
  setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace zarvo::process
