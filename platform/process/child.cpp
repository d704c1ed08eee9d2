#include "platform/process/child.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <tuple>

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

// Everything the new process needs, made before the fork: between fork and
// exec only async-signal-safe calls may run, so nothing there allocates.
struct Launch {
  std::string path;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* working_dir = nullptr;
  Output stdout_to = Output::inherit;
  Output stderr_to = Output::inherit;
  int stdout_write = -1;
  int stderr_write = -1;
  int report_write = -1;  // close-on-exec: the exec closes it, a failure writes its errno
  bool die_with_program = false;
  pid_t program = -1;
};

[[noreturn]] void fail_in_child(const Launch& launch, int error) {
  (void)!::write(launch.report_write, &error, sizeof error);
  _exit(127);
}

void point_in_child(const Launch& launch, int target, Output to, int write_end) {
  if (to == Output::capture && ::dup2(write_end, target) < 0) fail_in_child(launch, errno);
  if (to != Output::discard) return;
  const int fd = ::open("/dev/null", O_WRONLY);
  if (fd < 0 || ::dup2(fd, target) < 0) fail_in_child(launch, errno);
  if (fd != target) ::close(fd);
}

[[noreturn]] void become_child(const Launch& launch) {
  if (launch.die_with_program) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(launch, errno);
    // The program ended before the line above: no signal will come for it.
    if (::getppid() != launch.program) _exit(127);
  }
  if (::setpgid(0, 0) != 0) fail_in_child(launch, errno);
  struct sigaction by_default{};
  by_default.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &by_default, nullptr);
  const int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in < 0 || ::dup2(null_in, STDIN_FILENO) < 0) fail_in_child(launch, errno);
  if (null_in != STDIN_FILENO) ::close(null_in);
  point_in_child(launch, STDOUT_FILENO, launch.stdout_to, launch.stdout_write);
  point_in_child(launch, STDERR_FILENO, launch.stderr_to, launch.stderr_write);
  // Descriptors that other code opened without close-on-exec stay ours too.
  const unsigned report = static_cast<unsigned>(launch.report_write);
  if (report > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, report - 1, 0);
  ::close_range(report + 1, ~0U, 0);
  if (launch.working_dir && ::chdir(launch.working_dir) != 0) fail_in_child(launch, errno);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(launch.path.c_str(), launch.argv.data(), launch.envp.data());
  fail_in_child(launch, errno);
}

// Forks and execs on the calling thread; the answer comes once the exec has
// happened or failed.
std::expected<Started, std::string> start_here(const SpawnRequest& request, bool die_with_program) {
  Launch launch;
  if (request.program.find('/') != std::string::npos) {
    launch.path = request.program;
  } else if (auto found = find_on_path(request.program)) {
    launch.path = found->string();
  } else {
    return std::unexpected(error_text(ENOENT));
  }
  launch.argv = c_strings(request.args, &request.program);
  launch.envp = c_strings(request.environment);
  if (!request.working_dir.empty()) launch.working_dir = request.working_dir.c_str();
  launch.stdout_to = request.stdout_to;
  launch.stderr_to = request.stderr_to;
  launch.die_with_program = die_with_program;
  launch.program = ::getpid();

  std::optional<std::pair<UniqueFd, UniqueFd>> out, err;
  for (auto [to, pipe, write_end] : {std::tuple{request.stdout_to, &out, &launch.stdout_write},
                                     std::tuple{request.stderr_to, &err, &launch.stderr_write}}) {
    if (to != Output::capture) continue;
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    *write_end = made->second.get();
    pipe->emplace(std::move(*made));
  }
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());
  launch.report_write = report->second.get();

  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(error_text(errno));
  if (pid == 0) become_child(launch);

  report->second.reset();
  if (out) out->second.reset();
  if (err) err->second.reset();
  int child_error = 0;
  ssize_t got;
  while ((got = ::read(report->first.get(), &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(error_text(child_error));
  }
  return Started{pid, out ? std::move(out->first) : UniqueFd(), err ? std::move(err->first) : UniqueFd()};
}

// Every child is started from one thread that lasts as long as the program:
// the kernel sends the parent-death signal when the thread that forked a
// child ends, and the threads that ask for children (the blocking pool's
// among them) come and go.
class Starter {
 public:
  static Starter& get() {
    std::lock_guard lock(instance_mutex);
    static const bool forget_in_forked_copies = [] {
      // A copy of the program made by fork alone (a death test) has no
      // thread of ours; it starts its own when it needs one.
      pthread_atfork(nullptr, nullptr, [] { instance = nullptr; });
      return true;
    }();
    (void)forget_in_forked_copies;
    // Never destroyed: a thread still asking for a child may outlive any
    // static destructor.
    if (!instance) instance = new Starter;
    return *instance;
  }

  std::expected<Started, std::string> start(const SpawnRequest& request, bool die_with_program) {
    std::packaged_task<std::expected<Started, std::string>()> job(
        [&] { return start_here(request, die_with_program); });
    auto done = job.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return done.get();
  }

 private:
  Starter() {
    // The thread takes no signals: a handler never runs between its fork
    // and the child's own signal setup, and it never ends by one.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread([this] { serve(); }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  [[noreturn]] void serve() {
    pthread_setname_np(pthread_self(), "child-starter");
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !jobs_.empty(); });
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
    }
  }

  static inline std::mutex instance_mutex;
  static inline Starter* instance = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<std::expected<Started, std::string>()>> jobs_;
};

// The one way a child is started; spawn adds the table and the death with
// the program, spawn_detached the background reaper.
std::expected<Started, std::string> start(const SpawnRequest& request, bool die_with_program) {
  return Starter::get().start(request, die_with_program);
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
    : pid_(std::exchange(other.pid_, -1)),
      exit_code_(other.exit_code_),
      stdout_(std::move(other.stdout_)),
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
  auto started = start(request, true);
  if (!started) return std::unexpected(started.error());
  live_groups.insert(started->pid);
  return Child(started->pid, std::move(started->out), std::move(started->err));
}

std::expected<void, std::string> spawn_detached(const SpawnRequest& request) {
  // Nobody would read the pipe, and the child would block on it.
  if (request.stdout_to == Output::capture || request.stderr_to == Output::capture)
    return std::unexpected(error_text(EINVAL));
  auto started = start(request, false);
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
