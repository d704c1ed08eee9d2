#include "platform/process/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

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

struct Started {
  pid_t pid;
  UniqueFd out;
  UniqueFd err;
};

// Points the child's descriptor `target` where `to` says. A captured stream's
// write end goes to `keep` (it must stay open until the child has started),
// its read end is the answer.
std::expected<UniqueFd, std::string> route(posix_spawn_file_actions_t& actions, int target, Output to,
                                           std::vector<UniqueFd>& keep) {
  if (to == Output::discard) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
  if (to != Output::capture) return UniqueFd();
  auto pipe = make_pipe();
  if (!pipe) return std::unexpected(pipe.error());
  posix_spawn_file_actions_adddup2(&actions, pipe->second.get(), target);
  keep.push_back(std::move(pipe->second));
  return std::move(pipe->first);
}

// The one way a child is started; spawn adds the table, spawn_detached the
// background reaper.
std::expected<Started, std::string> start(const SpawnRequest& request) {
  FileActions actions;
  posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<UniqueFd> write_ends;
  auto out = route(actions.value, STDOUT_FILENO, request.stdout_to, write_ends);
  if (!out) return std::unexpected(out.error());
  auto err = route(actions.value, STDERR_FILENO, request.stderr_to, write_ends);
  if (!err) return std::unexpected(err.error());
  // Descriptors that other code opened without close-on-exec stay ours too.
  posix_spawn_file_actions_addclosefrom_np(&actions.value, STDERR_FILENO + 1);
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
  pid_t pid = -1;
  const int rc = search ? posix_spawnp(&pid, request.program.c_str(), &actions.value, &attributes.value,
                                       argv.data(), envp.data())
                        : posix_spawn(&pid, request.program.c_str(), &actions.value, &attributes.value, argv.data(),
                                      envp.data());
  if (rc != 0) return std::unexpected(error_text(rc));
  return Started{pid, std::move(*out), std::move(*err)};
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
  // Held across the start, so the exit step cannot miss a child that is
  // starting while it runs.
  std::lock_guard lock(table_mutex);
  if (closing) return std::unexpected(std::string("the program is ending"));
  auto started = start(request);
  if (!started) return std::unexpected(started.error());
  live_groups.insert(started->pid);
  return Child(started->pid, std::move(started->out), std::move(started->err));
}

std::expected<void, std::string> spawn_detached(const SpawnRequest& request) {
  // Nobody would read the pipe, and the child would block on it.
  if (request.stdout_to == Output::capture || request.stderr_to == Output::capture)
    return std::unexpected(error_text(EINVAL));
  auto started = start(request);
  if (!started) return std::unexpected(started.error());
  std::thread([pid = started->pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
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

std::vector<std::string> apply_environment_changes(std::vector<std::string> environment, const EnvChanges& changes) {
  for (const auto& [name, value] : changes) {
    std::erase_if(environment, [&](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    });
    environment.push_back(name + "=" + value);
  }
  return environment;
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::string_view folders(path);
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace zarvo::process
