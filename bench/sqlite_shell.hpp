#pragma once
// The benchmarks' outside references: another program timed on the same
// data, such as the sqlite3 shell running a script on the same file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace zarvo::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the program (looked up on PATH) with the arguments, standard input
// read from `input` and standard output thrown away, and answers the seconds
// it took; an exit code above `highest_success` fails (grep ends with 1 when
// it found nothing).
inline std::expected<double, std::string> time_program(std::vector<std::string> argv,
                                                       const std::filesystem::path& input = "/dev/null",
                                                       int highest_success = 0) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected("the program " + argv[0] + " cannot be started");
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > highest_success) return std::unexpected(argv[0] + " failed");
  return took;
}

// Runs `sqlite3 DB` with `script` on its standard input (written to a file in
// `dir`) and answers the seconds it took.
inline std::expected<double, std::string> time_sqlite3_script(const std::filesystem::path& db,
                                                              const std::string& script,
                                                              const std::filesystem::path& dir) {
  const std::filesystem::path script_path = dir / "reference.sql";
  std::ofstream(script_path) << script;
  return time_program({"sqlite3", db.string()}, script_path);
}

}  // namespace zarvo::bench
