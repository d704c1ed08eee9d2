/*
 * Runs real child processes to pin down how spawn, Child, the group kills, spawn_detached and
 * find_on_path behave. Most tests build a request with shell(), and run() captures its output,
 * reaps it and returns text and code together. Tests about a grandchild or an orphan first make
 * this process a subreaper, so that waitpid can tell how it ended. Whatever calls kill_all_groups
 * does so inside EXPECT_EXIT, in a separate process, because spawning is refused from then on.
 */
#include "platform/process/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace zarvo::process {
namespace {

// Ends on end of file and on a read error alike. End of file comes only when every holder of the
// pipe's write end has closed it, so a background process that kept the child's stdout would block
// this.
std::string read_all(const UniqueFd& fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads one byte at a time so that nothing after the newline is taken and the call returns while
// the writer still runs. The newline is dropped; at end of file the result is whatever came before
// it, possibly empty.
std::string read_line(const UniqueFd& fd) {
  std::string out;
  char c;
  while (::read(fd.get(), &c, 1) == 1 && c != '\n') out.push_back(c);
  return out;
}

struct Outcome {
  std::string out;
  // An exit code, or the negated signal number. The -1000 and -2000 that run() uses for a failed
  // spawn or reap lie outside both ranges, so they cannot be mistaken for a child's own result.
  int code;
};

// Takes the request by value because it overrides where stdout goes.
Outcome run(SpawnRequest request) {
  request.stdout_to = Output::capture;
  auto child = spawn(request);
  if (!child) return {"spawn failed: " + child.error(), -1000};
  auto out = child->take_stdout();
  // Drained before reaping: a child with more output than the pipe holds would block in write and
  // never end.
  std::string text = read_all(out);
  auto code = child->reap();
  return {text, code ? *code : -2000};
}

// The script is one argument to -c, so the shell alone parses it. Arguments appended to the
// request later become $0, $1 and so on.
SpawnRequest shell(std::string script) {
  return SpawnRequest{"/bin/sh", {"-c", std::move(script)}, {}, current_environment()};
}

std::string fresh_dir() {
  // mkdtemp fills in the XXXXXX inside this buffer and returns a pointer into it; the return
  // copies that text before the buffer goes.
  std::string pattern = (fs::temp_directory_path() / "zarvo-process-test-XXXXXX").string();
  return mkdtemp(pattern.data());
}

// What a child we cannot wait for wrote to `file` (written elsewhere and moved
// in, so it is never seen half done); empty when it never came.
std::string wait_for_file(const fs::path& file) {
  // Polled: a loaded machine may take long to start the child at all.
  for (int i = 0; i < 6000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // After 6000 rounds of 10 ms, about a minute, the file may still be missing. The open then fails
  // and the text stays empty, which callers take as the sign that nothing came.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A shell line that writes `body`'s output to `file` all at once.
std::string write_at_once(const std::string& body, const fs::path& file) {
  // The braces gather the output of the whole body in one redirection. The temporary file sits in
  // the same folder, so mv is a rename and a reader sees either no file or the full one. The path
  // is put in single quotes, so it must hold none itself.
  return "{ " + body + "; } > '" + file.string() + ".tmp' && mv '" + file.string() + ".tmp' '" + file.string() + "'";
}

// Whether `pid` is still a child of ours that has not been reaped, without
// reaping it.
bool unreaped(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child waitable. The call returns 0 both for a running child and for a
  // zombie, and fails once the child has been reaped or was never ours.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Grandchildren whose parent dies come back to us, so the test can see how
// they ended instead of guessing from /proc.
void adopt_orphans() { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

// Blocks until `pid` ends and reaps it. 0 means it exited by itself, -1 that it could not be
// waited for, which is also the answer for a grandchild whose parent is still alive.
int signal_that_ended(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(Spawn, PassesArgumentsLiterallyAndLooksUpBareNames) {
  // printf repeats its format for each argument, so the empty one shows up as two bars in a row,
  // and any expansion by a shell would change the text.
  auto r = run({"printf", {"%s|", "a b", "$HOME", "'q';ls", "", "x&y;z", "$(id)", "-rf"}, {}, current_environment()});
  EXPECT_EQ(r.out, "a b|$HOME|'q';ls||x&y;z|$(id)|-rf|");
  EXPECT_EQ(r.code, 0);
}

TEST(Spawn, GivesTheChildExactlyTheEnvironmentAsked) {
  // Runs env directly, as a shell in between could add variables such as PWD and spoil the exact
  // comparison.
  auto r = run({"/usr/bin/env", {}, {}, {"A=1", "B=two words"}});
  EXPECT_EQ(r.out, "A=1\nB=two words\n");
}

TEST(Spawn, InheritsOurEnvironmentUnlessChanged) {
  setenv("ZARVO_SPAWN_PROBE", "inherited", 1);
  // The count tells a replaced variable from one that is merely added: with both entries present,
  // grep would print 2.
  const std::string script = R"(env | grep -c '^ZARVO_SPAWN_PROBE='; echo "$ZARVO_SPAWN_PROBE")";
  SpawnRequest changed{"/bin/sh", {"-c", script}};
  changed.environment = apply_environment_changes(changed.environment, {{"ZARVO_SPAWN_PROBE", "given"}});
  EXPECT_EQ(run(changed).out, "1\ngiven\n");
  EXPECT_EQ(run({"/bin/sh", {"-c", script}}).out, "1\ninherited\n");
  unsetenv("ZARVO_SPAWN_PROBE");
}

TEST(Spawn, RunsInTheWorkingFolderOrFailsWithTheSystemText) {
  char pattern[] = "/tmp/zarvo-process-test-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  EXPECT_EQ(run({"/bin/pwd", {}, dir, {}}).out, dir + "\n");

  // The program exists but the folder does not, so the failed change of folder must come back from
  // spawn itself, not as an exit code of the child.
  auto missing_dir = spawn({"/bin/pwd", {}, dir + "/none", {}});
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error(), "No such file or directory (os error 2)");
  rmdir(dir.c_str());

  // One name is a path and the other needs a search; both must give the same text.
  for (const char* program : {"/no/such/program", "no-such-program-zarvo"}) {
    auto missing = spawn({program, {}, {}, {}});
    ASSERT_FALSE(missing) << program;
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  }
}

TEST(Spawn, StdinIsTheNullDeviceAndNoDescriptorLeaks) {
  const int plain = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  // Below 3 it would be a standard stream, which is open in the child anyway, and the check for a
  // leak would mean nothing.
  ASSERT_GE(plain, 3);
  // cat returns at once because the null device is at its end. Descriptor 1 is not listed, since
  // it is the capture pipe.
  SpawnRequest request = shell("cat; readlink /proc/self/fd/0 /proc/self/fd/2; [ -e /proc/self/fd/" +
                               std::to_string(plain) + " ] && echo leaked || echo closed");
  request.stderr_to = Output::discard;
  auto r = run(request);
  ::close(plain);
  EXPECT_EQ(r.out, "/dev/null\n/dev/null\nclosed\n");
}

TEST(Spawn, ChildLeadsItsOwnGroup) {
  // Field 5 of the stat line is the process group. For a group leader it equals the pid, which is
  // what the test compares it with.
  SpawnRequest request = shell("cut -d' ' -f5 /proc/$$/stat");
  request.stdout_to = Output::capture;
  auto child = spawn(request);
  ASSERT_TRUE(child) << child.error();
  auto out = child->take_stdout();
  EXPECT_EQ(read_all(out), std::to_string(child->pid()) + "\n");
  EXPECT_NE(getpgrp(), child->pid());
  EXPECT_EQ(child->reap().value(), 0);
}

// Covers both ends of the exit code range, 0 and 255, and the negated form for signals: TERM gives
// -15 and KILL gives -9.
TEST(Spawn, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", -SIGTERM}, {"kill -9 $$", -SIGKILL}};
  for (const auto& c : cases) EXPECT_EQ(run(shell(c.script)).code, c.code) << c.script;
}

TEST(KillGroup, EndsTheWholeTree) {
  adopt_orphans();
  // The shell waits, so the leader is still alive when the group is killed. The sleep keeps the
  // pipe open, so the pid has to be read with read_line; read_all would hang until the sleep
  // ended.
  SpawnRequest request = shell("sleep 1000 & echo $!; wait");
  request.stdout_to = Output::capture;
  auto child = spawn(request);
  ASSERT_TRUE(child) << child.error();
  auto out = child->take_stdout();
  const pid_t grandchild = std::stoi(read_line(out));
  ASSERT_TRUE(kill_group(child->pid()));
  // The leader goes first: the sleep becomes our child only when the shell has died, and waiting
  // for it earlier would give -1.
  EXPECT_EQ(child->reap().value(), -SIGKILL);
  EXPECT_EQ(signal_that_ended(grandchild), SIGKILL);
}

TEST(KillGroup, ReapingEndsWhatTheLeaderLeftBehind) {
  adopt_orphans();
  // No wait here, so the shell exits with 0 and leaves the sleep behind in its group.
  SpawnRequest request = shell("sleep 1000 >/dev/null & echo $!");
  request.stdout_to = Output::capture;
  auto child = spawn(request);
  ASSERT_TRUE(child) << child.error();
  auto out = child->take_stdout();
  const pid_t grandchild = std::stoi(read_line(out));
  // Sees the exit code without reaping, which keeps the pid, and with it the group's number, from
  // being given to another process.
  ASSERT_EQ(child->wait_ended().value(), 0);
  // The leader is over but not reaped: its group can still be reached.
  ASSERT_TRUE(kill_group(child->pid()));
  // Still 0: a signal sent to a process that has already ended does not change its recorded
  // status.
  EXPECT_EQ(child->reap().value(), 0);
  EXPECT_EQ(signal_that_ended(grandchild), SIGKILL);
}

TEST(KillGroup, NeverSignalsWhatIsNotAnUnreapedChildOfOurs) {
  auto child = spawn(shell("exit 0"));
  ASSERT_TRUE(child);
  // Copied because the number is needed after the reap, when the system may hand it to an
  // unrelated process.
  const pid_t pid = child->pid();
  ASSERT_EQ(child->reap().value(), 0);
  EXPECT_EQ(kill_group(pid).error(), "No such process (os error 3)");
  // Our own group: had it been signalled, this test would not finish.
  EXPECT_EQ(kill_group(getpid()).error(), "No such process (os error 3)");
  // Checked apart from getpid(), as a test program started by a shell or a runner need not lead
  // its own group.
  EXPECT_EQ(kill_group(getpgrp()).error(), "No such process (os error 3)");
}

TEST(Child, DroppingOneKillsAndReapsIt) {
  adopt_orphans();
  // Kept outside the scope below, whose end destroys the Child while the sleep is still running.
  pid_t pid = -1;
  {
    auto child = spawn(shell("sleep 1000"));
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  // Reaped already: nothing left to wait for.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  // A child still running would have given 0 and a zombie its pid; ECHILD means there is none to
  // wait for.
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(kill_group(pid).error(), "No such process (os error 3)");
}

TEST(KillAllGroups, EndsEveryChildAndRefusesNewOnes) {
  // The block runs in another process, which turns its findings into an exit code. The reaps after
  // kill_all_groups show that it leaves the children to their owners, and the late spawn must fail
  // with its own text.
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

// How `pid`, a child of ours, ended, waiting at most `seconds`; nullopt (and
// the child killed) when it was still running by then.
std::optional<int> signal_that_ended_within(pid_t pid, int seconds) {
  // The steady clock keeps a change of the system time from stretching or cutting the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      // Reaps the process just killed, so that a failing test leaves no child behind for the next
      // ones.
      waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(Spawn, TheChildDiesWithAProgramKilledOutright) {
  adopt_orphans();
  int pids[2];
  // Made before the fork so that both processes hold it; the copy writes and the test reads.
  ASSERT_EQ(pipe(pids), 0);
  // A copy of this program starts a child and hands its pid over, then is
  // killed: no exit step runs, and the child comes back to us as an orphan.
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // exec keeps the pid, so the number the shell printed is the sleep's own.
    SpawnRequest request = shell("echo $$; exec sleep 1000");
    request.stdout_to = Output::capture;
    auto child = spawn(request);
    // _exit rather than exit, because the copy must not run the exit handlers it inherited from
    // the test program.
    if (!child) _exit(1);
    auto out = child->take_stdout();
    // read_line dropped the newline; it is put back because the test reads this pipe with
    // read_line too.
    const std::string line = read_line(out) + "\n";
    (void)!::write(pids[1], line.data(), line.size());
    // Holds the Child alive until the SIGKILL. In a loop, as pause returns after a handled signal.
    for (;;) pause();
  }
  ::close(pids[1]);
  // Our own write end is closed by now, so if the copy fails before writing, the read below sees
  // end of file instead of waiting for ever.
  const UniqueFd from_program(pids[0]);
  const std::string line = read_line(from_program);
  ASSERT_FALSE(line.empty());
  const pid_t child = std::stoi(line);
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  // The copy must be dead before its child can be waited for here. The child would sleep for 1000
  // seconds, so ending within 10, and by SIGKILL, shows that the program's death took it down.
  EXPECT_EQ(signal_that_ended_within(program, 10), SIGKILL);
  EXPECT_EQ(signal_that_ended_within(child, 10), SIGKILL);
}

TEST(Spawn, TheChildOutlivesTheThreadThatAskedForIt) {
  // Outside the thread, so that the Child lives on when the thread is gone.
  std::optional<Child> child;
  std::thread([&] {
    // The delay makes the child write after its creating thread has ended. On Linux a parent-death
    // signal follows that thread, not the whole process, so a child tied to it would be killed
    // before the echo.
    SpawnRequest request = shell("sleep 0.3; echo alive");
    request.stdout_to = Output::capture;
    auto started = spawn(request);
    if (started) child.emplace(std::move(*started));
  }).join();
  ASSERT_TRUE(child);
  auto out = child->take_stdout();
  EXPECT_EQ(read_all(out), "alive\n");
  EXPECT_EQ(child->reap().value(), 0);
}

TEST(FindOnPath, TakesTheFirstExecutableFile) {
  const fs::path dir = fresh_dir();
  const fs::path first = dir / "first", second = dir / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  // Created without an execute bit, so the search has to pass over it and go on to the second
  // folder.
  std::ofstream(first / "tool") << "not executable";
  std::ofstream(second / "tool") << "#!/bin/sh\n";
  fs::permissions(second / "tool", fs::perms::owner_all);
  const char* saved = std::getenv("PATH");
  // A copy, as the pointer from getenv may no longer hold once setenv changes the variable.
  const std::string saved_path = saved ? saved : "";
  setenv("PATH", ("::" + first.string() + ":" + second.string()).c_str(), 1);
  EXPECT_EQ(find_on_path("tool"), second / "tool");
  EXPECT_EQ(find_on_path("absent"), std::nullopt);
  EXPECT_EQ(find_on_path("first/tool"), std::nullopt);
  setenv("PATH", saved_path.c_str(), 1);
  fs::remove_all(dir);
}

TEST(SpawnDetached, StartsLikeAnyChildAndLeavesNoZombie) {
  const fs::path dir = fresh_dir();
  const fs::path out = dir / "out";
  const int plain = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(plain, 3);
  // Read before the writing below points the shell's own output elsewhere.
  SpawnRequest request = shell("fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); " +
                               write_at_once("echo $$; echo \"$fds\"; [ -e /proc/$$/fd/" + std::to_string(plain) +
                                                 " ] && echo leaked || echo closed; cut -d' ' -f5 /proc/$$/stat; "
                                                 "printf '%s|' \"$@\"",
                                             out));
  // After "-c script" the first extra argument becomes $0, so "$@" holds just the last two and
  // prints as "a b|$(id)|".
  request.args.insert(request.args.end(), {"sh", "a b", "$(id)"});
  request.stdout_to = request.stderr_to = Output::discard;
  ASSERT_TRUE(spawn_detached(request));
  ::close(plain);

  std::istringstream lines(wait_for_file(out));
  std::string pid, rest;
  std::getline(lines, pid);
  // The output holds no zero byte, so this takes everything left, newlines included.
  std::getline(lines, rest, '\0');
  // The pid appears again as the process group, which shows that the detached child leads its own.
  EXPECT_EQ(rest, "/dev/null\n/dev/null\n/dev/null\nclosed\n" + pid + "\na b|$(id)|");
  ASSERT_FALSE(pid.empty());
  bool reaped = false;
  // Up to 500 rounds of 10 ms, five seconds. The test itself never waits for the pid, so only
  // spawn_detached's own reaping can make unreaped() turn false.
  for (int i = 0; i < 500 && !reaped; ++i) {
    reaped = !unreaped(std::stoi(pid));
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reaped);
  fs::remove_all(dir);

  SpawnRequest captured = shell("exit 0");
  captured.stdout_to = Output::capture;
  // Captured output is refused with the text of EINVAL rather than quietly dropped.
  auto refused = spawn_detached(captured);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Invalid argument (os error 22)");
  auto missing = spawn_detached({"/no/such/program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Run in a process of its own, as it ends the table for good; the exit code
// tells which check failed.
int detached_outlive_the_exit_step() {
  const fs::path dir = fresh_dir();
  // The pid is written before the exec, which keeps it, so it names the sleep that the checks
  // below look for.
  if (!spawn_detached(shell(write_at_once("echo $$", dir / "first") + "; exec sleep 1000"))) return 2;
  const std::string text = wait_for_file(dir / "first");
  if (text.empty()) return 3;
  const pid_t pid = std::stoi(text);
  // Outside the table: neither a kill nor the exit step reaches it.
  if (auto killed = kill_group(pid); killed || killed.error() != "No such process (os error 3)") return 4;
  kill_all_groups();
  // Gives a stray kill time to take effect; checked at once, a dying child could still pass as
  // running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Zeroed because waitid succeeds with si_pid left at 0 when the child has not ended; a zombie
  // would put its pid there.
  siginfo_t info{};
  const bool running =
      ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  ::kill(pid, SIGKILL);
  if (!running) return 5;
  // spawn refuses after kill_all_groups, but a detached start must still work.
  if (!spawn_detached(shell(write_at_once("echo late", dir / "second")))) return 6;
  return wait_for_file(dir / "second") == "late\n" ? 0 : 7;
}

TEST(SpawnDetached, OutlivesTheExitStepAndStartsAfterIt) {
  EXPECT_EXIT(std::exit(detached_outlive_the_exit_step()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zarvo::process
