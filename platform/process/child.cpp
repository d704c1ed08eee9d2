#include "platform/process/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "platform/desktop/user_dirs.hpp"

extern char** environ;

namespace zarvo::process {

namespace {
// The groups we may signal: leaders started by us and not reaped yet. Spawns,
// kills and reaps all take this lock, so a pid leaves the table in the same
// step that frees it.
std::mutex table_mutex;
std::set<pid_t> live_groups;
bool closing = false;

std::string error_text(int errno_value) { return desktop::os_error_text(errno_value); }

std::vector<char*> c_strings(const std::vector<std::string>& texts, const std::string* first = nullptr) {
  std::vector<char*> out;
  out.reserve(texts.size() + 2);
  if (first) out.push_back(const_cast<char*>(first->c_str()));
  for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

struct FileActions {
  posix_spawn_file_actions_t value;
  FileActions() { posix_spawn_file_actions_init(&value); }
  ~FileActions() { posix_spawn_file_actions_destroy(&value); }
};

struct Attributes {
  posix_spawnattr_t value;
  Attributes() { posix_spawnattr_init(&value); }
  ~Attributes() { posix_spawnattr_destroy(&value); }
};

std::expected<std::pair<UniqueFd, UniqueFd>, std::string> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(error_text(errno));
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}
}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_code_(other.exit_code_), stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child::~Child() {
  stdout_.reset();
  stderr_.reset();
  if (pid_ < 0) return;
  (void)kill_group(pid_);
  (void)reap();
}

std::expected<int, std::string> Child::wait_ended() {
  if (exit_code_) return *exit_code_;
  if (pid_ < 0) return std::unexpected(error_text(ECHILD));
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return std::unexpected(error_text(errno));
  }
  exit_code_ = info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
  return *exit_code_;
}

std::expected<int, std::string> Child::reap() {
  if (pid_ < 0) return std::unexpected(error_text(ECHILD));
  auto ended = wait_ended();
  pid_t got = -1;
  int wait_errno = 0;
  {
    std::lock_guard lock(table_mutex);
    // A member the leader left behind would otherwise outlive our last
    // chance to signal its group safely.
    ::killpg(pid_, SIGKILL);
    if (ended) {
      while ((got = ::waitpid(pid_, nullptr, 0)) < 0 && errno == EINTR) {
      }
      if (got < 0) wait_errno = errno;
    }
    live_groups.erase(pid_);
  }
  pid_ = -1;
  if (!ended) return ended;
  if (got < 0) return std::unexpected(error_text(wait_errno));
  return *ended;
}

std::expected<Child, std::string> spawn(const SpawnRequest& request) {
  UniqueFd out_read, out_write, err_read, err_write;
  if (request.capture_stdout) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    out_read = std::move(p->first), out_write = std::move(p->second);
  }
  if (request.capture_stderr) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    err_read = std::move(p->first), err_write = std::move(p->second);
  }

  FileActions actions;
  posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
  if (out_write) posix_spawn_file_actions_adddup2(&actions.value, out_write.get(), 1);
  if (err_write) posix_spawn_file_actions_adddup2(&actions.value, err_write.get(), 2);
  // Descriptors that other code opened without close-on-exec stay ours too.
  posix_spawn_file_actions_addclosefrom_np(&actions.value, 3);
  if (!request.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions.value, request.working_dir.c_str());

  Attributes attributes;
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes.value, 0);
  posix_spawnattr_setsigmask(&attributes.value, &no_signals);
  posix_spawnattr_setsigdefault(&attributes.value, &all_signals);

  auto argv = c_strings(request.args, &request.program);
  auto envp = c_strings(request.environment);
  const bool search = request.program.find('/') == std::string::npos;

  std::lock_guard lock(table_mutex);
  if (closing) return std::unexpected(std::string("the program is ending"));
  pid_t pid = -1;
  const int rc = search ? posix_spawnp(&pid, request.program.c_str(), &actions.value, &attributes.value,
                                       argv.data(), envp.data())
                        : posix_spawn(&pid, request.program.c_str(), &actions.value, &attributes.value, argv.data(),
                                      envp.data());
  if (rc != 0) return std::unexpected(error_text(rc));
  live_groups.insert(pid);
  return Child(pid, std::move(out_read), std::move(err_read));
}

std::expected<void, std::string> kill_group(pid_t pid) {
  std::lock_guard lock(table_mutex);
  if (!live_groups.contains(pid)) return std::unexpected(error_text(ESRCH));
  if (::killpg(pid, SIGKILL) != 0) return std::unexpected(error_text(errno));
  return {};
}

void kill_all_groups() {
  std::lock_guard lock(table_mutex);
  closing = true;
  for (pid_t pid : live_groups) ::killpg(pid, SIGKILL);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) out.emplace_back(*entry);
  return out;
}

}  // namespace zarvo::process
