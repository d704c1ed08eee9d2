/*
 * Starts programs through posix_spawn with a chosen environment, clean signal state, closed
 * descriptors and a group of their own. spawn returns a bare pid and keeps no record of it, so the
 * caller must pass it to either wait_exit_code or reap_in_background, and not to both: once
 * reaped, the number may belong to another process. Failures come back as values. The two path
 * lookups stand apart from this.
 */
#include "platform/process/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/desktop/user_dirs.hpp"

extern char** environ;

namespace zarvo::process {

namespace {
// Drops each inherited entry whose name is overridden, then appends the given ones, so a lookup in
// the child cannot hit the old value first. With A=1 inherited and A set to 2, only A=2 is passed
// on. It walks environ directly, so no other thread may change the environment meanwhile.
std::vector<std::string> child_environment(const SpawnOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : options.environment) replaced = replaced || key == name;
    if (!replaced) env.emplace_back(text);
  }
  for (const auto& [key, value] : options.environment) env.push_back(key + "=" + value);
  return env;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// closing null is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}
}  // namespace

std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return std::unexpected(desktop::os_error_text(EINVAL));
  // A copy, because posix_spawn wants pointers to non-const characters.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(options);
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The child carries these actions out in the order they are added.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.discard_output) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Copies the descriptor opened just above, so it has to come after it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  // Libraries open descriptors without close-on-exec; none of them is the
  // child's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // Blocked and ignored signals both survive an exec. Without the empty mask and the defaults, a
  // child could start deaf to a signal that we block or ignore.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  // 0 makes the child's own pid its group id.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Attributes without their flag here are ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int failed = options.search_path
                         ? posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, arg_pointers.data(),
                                        env_pointers.data())
                         : posix_spawn(&pid, args[0].c_str(), &actions, &attributes, arg_pointers.data(),
                                       env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number; errno is not where to look.
  if (failed != 0) return std::unexpected(desktop::os_error_text(failed));
  return pid;
}

// Blocks until the child ends, starting over when a signal interrupts the wait. Nothing is also
// the answer when the pid cannot be waited for.
std::optional<int> wait_exit_code(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

// The thread lasts as long as the child does, and takes the pid by value because this call returns
// long before.
void reap_in_background(pid_t pid) {
  std::thread([pid] { (void)wait_exit_code(pid); }).detach();
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  // Once the file has been deleted, Linux ends this link's text with " (deleted)", and it is
  // returned that way.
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
    // "::/a:/b" yields two empty folders, then /a and /b. Empty ones are skipped, although POSIX
    // reads them as the current folder.
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / name;
    std::error_code ec;
    // Folders can carry the execute bit too, hence the test for a regular file. An error counts as
    // not found and the search goes on.
    if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace zarvo::process
