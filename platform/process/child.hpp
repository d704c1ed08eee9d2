#pragma once
// Child processes as the program starts them: an argv array (never a shell),
// stdin from /dev/null, no descriptor of ours leaking in, and each child the
// leader of a process group of its own, so its whole tree can be ended with
// one signal.
//
// A group is signalled only while its leader is a child of ours that has not
// been reaped: until then the kernel keeps the leader's pid (and so the group
// id) reserved, which means a kill can never reach a process that was handed
// a recycled pid. Every such group is listed in one process-wide table, which
// is what ends them all when the program exits. Should the program die
// without its exit step (killed outright), the kernel ends every such leader
// with it.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::process {

namespace fs = std::filesystem;

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// The program's own environment as "NAME=VALUE" entries.
std::vector<std::string> current_environment();

// (name, value) pairs, applied in order.
using EnvChanges = std::vector<std::pair<std::string, std::string>>;

// `environment` ("NAME=VALUE" entries) with the changes applied in order:
// each one replaces every entry of exactly its name.
std::vector<std::string> apply_environment_changes(std::vector<std::string> environment, const EnvChanges& changes);

// Where one of the child's output streams goes.
enum class Output {
  inherit,  // to ours
  capture,  // into a pipe whose read end the Child hands out
  discard,  // to /dev/null
};

struct SpawnRequest {
  // A path, or a bare name that is looked up on the program's own PATH.
  std::string program{};
  // The arguments after the program name.
  std::vector<std::string> args{};
  // The child's current folder; empty keeps the program's.
  fs::path working_dir{};
  // The child's whole environment as "NAME=VALUE" entries.
  std::vector<std::string> environment = current_environment();
  Output stdout_to = Output::inherit;
  Output stderr_to = Output::inherit;
};

// A started child. Dropping one that has not been reaped kills its group and
// reaps it, so no failure path can leave a child or a zombie behind.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // The read ends of the captured streams (empty when not captured or taken).
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Blocks until the leader has ended and answers its exit code, or minus the
  // number of the signal that ended it. The leader is left unreaped, so its
  // group can still be signalled safely.
  std::expected<int, std::string> wait_ended();
  // Kills whatever is left of the group, then reaps the leader; the same
  // code as wait_ended.
  std::expected<int, std::string> reap();

 private:
  friend std::expected<Child, std::string> spawn(const SpawnRequest& request);
  Child(pid_t pid, UniqueFd out, UniqueFd err) : pid_(pid), stdout_(std::move(out)), stderr_(std::move(err)) {}

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// Starts a child listed in the table, which gets SIGKILL when the program
// ends in any way; the error is the system's text ("<strerror> (os error N)").
std::expected<Child, std::string> spawn(const SpawnRequest& request);

// Starts a child that is never waited for and may outlive the program (an
// opener, the program's own next instance). It stays out of the table, so
// neither kill_group nor the exit step reaches it and it may start while the
// program is ending; a background thread reaps it so it leaves no zombie.
// Its output can be inherited or discarded, not captured.
std::expected<void, std::string> spawn_detached(const SpawnRequest& request);

// SIGKILL to the group of `pid` when it is an unreaped child of ours from
// spawn; for any other pid nothing is signalled and the error is the text of
// ESRCH.
std::expected<void, std::string> kill_group(pid_t pid);

// Kills every group in the table and refuses new children from then on; the
// program's exit step.
void kill_all_groups();

// The running program's own executable (from /proc/self/exe).
std::optional<fs::path> executable_path();

// The first executable file called `name` in the folders of PATH.
std::optional<fs::path> find_on_path(const std::string& name);

}  // namespace zarvo::process
