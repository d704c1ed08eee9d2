#pragma once
// The benchmarks' outside reference for store work: the sqlite3 shell running
// a script on the same file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace zarvo::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `sqlite3 DB` with `script` on its standard input (written to a file in
// `dir`) and answers the seconds it took.
inline std::expected<double, std::string> time_sqlite3_script(const std::filesystem::path& db,
                                                              const std::string& script,
                                                              const std::filesystem::path& dir) {
  const std::filesystem::path script_path = dir / "reference.sql";
  std::ofstream(script_path) << script;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, script_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "sqlite3", target = db.string();
  char* argv[] = {program.data(), target.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(std::string("the sqlite3 shell cannot be started"));
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(std::string("the sqlite3 shell failed"));
  return took;
}

}  // namespace zarvo::bench
