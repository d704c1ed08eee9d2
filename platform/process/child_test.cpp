#include "platform/process/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace zarvo::process {
namespace {

std::string read_all(const UniqueFd& fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string read_line(const UniqueFd& fd) {
  std::string out;
  char c;
  while (::read(fd.get(), &c, 1) == 1 && c != '\n') out.push_back(c);
  return out;
}

struct Outcome {
  std::string out;
  int code;
};

Outcome run(SpawnRequest request) {
  request.capture_stdout = true;
  auto child = spawn(request);
  if (!child) return {"spawn failed: " + child.error(), -1000};
  auto out = child->take_stdout();
  std::string text = read_all(out);
  auto code = child->reap();
  return {text, code ? *code : -2000};
}

SpawnRequest shell(std::string script) {
  return SpawnRequest{"/bin/sh", {"-c", std::move(script)}, {}, current_environment()};
}

// Grandchildren whose parent dies come back to us, so the test can see how
// they ended instead of guessing from /proc.
void adopt_orphans() { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

int signal_that_ended(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(Spawn, PassesArgumentsLiterallyAndLooksUpBareNames) {
  auto r = run({"printf", {"%s|", "a b", "$HOME", "'q';ls", ""}, {}, current_environment()});
  EXPECT_EQ(r.out, "a b|$HOME|'q';ls||");
  EXPECT_EQ(r.code, 0);
}

TEST(Spawn, GivesTheChildExactlyTheEnvironmentAsked) {
  auto r = run({"/usr/bin/env", {}, {}, {"A=1", "B=two words"}});
  EXPECT_EQ(r.out, "A=1\nB=two words\n");
}

TEST(Spawn, RunsInTheWorkingFolderOrFailsWithTheSystemText) {
  char pattern[] = "/tmp/zarvo-process-test-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  EXPECT_EQ(run({"/bin/pwd", {}, dir, {}}).out, dir + "\n");

  auto missing_dir = spawn({"/bin/pwd", {}, dir + "/none", {}});
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error(), "No such file or directory (os error 2)");
  rmdir(dir.c_str());

  for (const char* program : {"/no/such/program", "no-such-program-zarvo"}) {
    auto missing = spawn({program, {}, {}, {}});
    ASSERT_FALSE(missing) << program;
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  }
}

TEST(Spawn, StdinIsTheNullDeviceAndNoDescriptorLeaks) {
  const int plain = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(plain, 3);
  auto r = run(shell("cat; readlink /proc/self/fd/0; [ -e /proc/self/fd/" + std::to_string(plain) +
                     " ] && echo leaked || echo closed"));
  ::close(plain);
  EXPECT_EQ(r.out, "/dev/null\nclosed\n");
}

TEST(Spawn, ChildLeadsItsOwnGroup) {
  SpawnRequest request = shell("cut -d' ' -f5 /proc/$$/stat");
  request.capture_stdout = true;
  auto child = spawn(request);
  ASSERT_TRUE(child) << child.error();
  auto out = child->take_stdout();
  EXPECT_EQ(read_all(out), std::to_string(child->pid()) + "\n");
  EXPECT_NE(getpgrp(), child->pid());
  EXPECT_EQ(child->reap().value(), 0);
}

TEST(Spawn, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", -SIGTERM}};
  for (const auto& c : cases) EXPECT_EQ(run(shell(c.script)).code, c.code) << c.script;
}

TEST(KillGroup, EndsTheWholeTree) {
  adopt_orphans();
  SpawnRequest request = shell("sleep 1000 & echo $!; wait");
  request.capture_stdout = true;
  auto child = spawn(request);
  ASSERT_TRUE(child) << child.error();
  auto out = child->take_stdout();
  const pid_t grandchild = std::stoi(read_line(out));
  ASSERT_TRUE(kill_group(child->pid()));
  EXPECT_EQ(child->reap().value(), -SIGKILL);
  EXPECT_EQ(signal_that_ended(grandchild), SIGKILL);
}

TEST(KillGroup, ReapingEndsWhatTheLeaderLeftBehind) {
  adopt_orphans();
  SpawnRequest request = shell("sleep 1000 >/dev/null & echo $!");
  request.capture_stdout = true;
  auto child = spawn(request);
  ASSERT_TRUE(child) << child.error();
  auto out = child->take_stdout();
  const pid_t grandchild = std::stoi(read_line(out));
  ASSERT_EQ(child->wait_ended().value(), 0);
  // The leader is over but not reaped: its group can still be reached.
  ASSERT_TRUE(kill_group(child->pid()));
  EXPECT_EQ(child->reap().value(), 0);
  EXPECT_EQ(signal_that_ended(grandchild), SIGKILL);
}

TEST(KillGroup, NeverSignalsWhatIsNotAnUnreapedChildOfOurs) {
  auto child = spawn(shell("exit 0"));
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  ASSERT_EQ(child->reap().value(), 0);
  EXPECT_EQ(kill_group(pid).error(), "No such process (os error 3)");
  // Our own group: had it been signalled, this test would not finish.
  EXPECT_EQ(kill_group(getpid()).error(), "No such process (os error 3)");
  EXPECT_EQ(kill_group(getpgrp()).error(), "No such process (os error 3)");
}

TEST(Child, DroppingOneKillsAndReapsIt) {
  adopt_orphans();
  pid_t pid = -1;
  {
    auto child = spawn(shell("sleep 1000"));
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  // Reaped already: nothing left to wait for.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(kill_group(pid).error(), "No such process (os error 3)");
}

TEST(KillAllGroups, EndsEveryChildAndRefusesNewOnes) {
  EXPECT_EXIT(
      {
        auto a = spawn(shell("sleep 1000"));
        auto b = spawn(shell("sleep 1000"));
        kill_all_groups();
        const bool killed = a && b && a->reap() == -SIGKILL && b->reap() == -SIGKILL;
        auto late = spawn(shell("exit 0"));
        std::exit(killed && !late && late.error() == "the program is ending" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zarvo::process
