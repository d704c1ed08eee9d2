#pragma once
// The benchmarks' outside references: another program timed on the same
// data, such as the sqlite3 shell running a script on the same file.
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_common.hpp"

namespace zarvo::bench {

// Runs the program (looked up on PATH) with the arguments, standard input
// read from `input` and standard output thrown away, and answers the seconds
// it took; an exit code above `highest_success` fails (grep ends with 1 when
// it found nothing).
inline std::expected<double, std::string> time_program(std::vector<std::string> argv,
                                                       const std::filesystem::path& input = "/dev/null",
                                                       int highest_success = 0) {
  const auto start = Clock::now();
  const auto pid = start_program(argv, {.input = input});
  if (!pid) return std::unexpected("the program " + argv[0] + " cannot be started");
  const int code = wait_program(*pid);
  const double took = seconds_since(start);
  if (code < 0 || code > highest_success) return std::unexpected(argv[0] + " failed");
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
