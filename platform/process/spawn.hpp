#pragma once
// Child processes started with an argv array (never through a shell), in a
// process group of their own, stdin from /dev/null, and no descriptor of ours
// but the standard ones inherited.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::process {

namespace fs = std::filesystem;

struct SpawnOptions {
  // argv[0] is looked up on PATH when true, taken as a path otherwise.
  bool search_path = false;
  // Standard output and error go to /dev/null instead of ours.
  bool discard_output = false;
  // Variables set (or replaced) in the child's copy of our environment.
  std::vector<std::pair<std::string, std::string>> environment;
};

// The child's pid, or the system's text ("<strerror> (os error N)").
std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits for the child; its exit code, or nothing when it ended by a signal.
std::optional<int> wait_exit_code(pid_t pid);

// Reaps the child on a background thread, so a child we never wait for does
// not stay behind as a zombie.
void reap_in_background(pid_t pid);

// The running program's own executable (from /proc/self/exe).
std::optional<fs::path> executable_path();

// The first executable file called `name` in the folders of PATH.
std::optional<fs::path> find_on_path(const std::string& name);

}  // namespace zarvo::process
