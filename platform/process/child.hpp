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
// is what ends them all when the program exits.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::process {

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

struct SpawnRequest {
  // A path, or a bare name that is looked up on the program's own PATH.
  std::string program;
  // The arguments after the program name.
  std::vector<std::string> args;
  // The child's current folder; empty keeps the program's.
  std::filesystem::path working_dir;
  // The child's whole environment as "NAME=VALUE" entries.
  std::vector<std::string> environment;
  bool capture_stdout = false;
  bool capture_stderr = false;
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

// Starts a child; the error is the system's text ("... (os error N)").
std::expected<Child, std::string> spawn(const SpawnRequest& request);

// SIGKILL to the group of `pid` when it is an unreaped child of ours; for any
// other pid nothing is signalled and the error is the text of ESRCH.
std::expected<void, std::string> kill_group(pid_t pid);

// Kills every group in the table and refuses new children from then on; the
// program's exit step.
void kill_all_groups();

// The program's own environment as "NAME=VALUE" entries.
std::vector<std::string> current_environment();

}  // namespace zarvo::process
