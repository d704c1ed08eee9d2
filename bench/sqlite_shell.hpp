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

namespace detail {

// Runs the program to its end with the streams and answers the seconds it
// took; while it runs, `drain` (when set) reads its output pipe to the end.
// Both ends of that pipe are closed here.
inline std::expected<double, std::string> time_run(const std::vector<std::string>& argv, const Streams& streams,
                                                   int highest_success, int drain = -1) {
  const auto start = Clock::now();
  const auto pid = start_program(argv, streams);
  if (streams.output_fd >= 0) ::close(streams.output_fd);
  if (!pid) {
    if (drain >= 0) ::close(drain);
    return std::unexpected("the program " + argv[0] + " cannot be started");
  }
  if (drain >= 0) {
    char buffer[1 << 16];
    while (true) {
      const ssize_t n = ::read(drain, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::close(drain);
  }
  const int code = wait_program(*pid);
  const double took = seconds_since(start);
  if (code < 0 || code > highest_success) return std::unexpected(argv[0] + " failed");
  return took;
}

}  // namespace detail

// Runs the program (looked up on PATH) with the arguments, standard input
// read from `input` and standard output thrown away, and answers the seconds
// it took; an exit code above `highest_success` fails (grep ends with 1 when
// it found nothing).
inline std::expected<double, std::string> time_program(std::vector<std::string> argv,
                                                       const std::filesystem::path& input = "/dev/null",
                                                       int highest_success = 0) {
  return detail::time_run(argv, {.input = input}, highest_success);
}

// As time_program, with standard output a pipe this process reads to its
// end: the program writes all it finds, as a caller reading its answer makes
// it. GNU grep whose output is /dev/null stops at its first match.
inline std::expected<double, std::string> time_program_piped(std::vector<std::string> argv,
                                                             const std::filesystem::path& input = "/dev/null",
                                                             int highest_success = 0) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected("no pipe for " + argv[0]);
  return detail::time_run(argv, {.input = input, .output_fd = ends[1]}, highest_success, ends[0]);
}

// Runs `sqlite3 DB` with `script` on its standard input (written to a file in
// `dir`) and answers the seconds it took, its output read to the end.
inline std::expected<double, std::string> time_sqlite3_script(const std::filesystem::path& db,
                                                              const std::string& script,
                                                              const std::filesystem::path& dir) {
  const std::filesystem::path script_path = dir / "reference.sql";
  std::ofstream(script_path) << script;
  return time_program_piped({"sqlite3", db.string()}, script_path);
}

// The same, ending the run when the shell fails.
inline double run_sqlite3(const std::filesystem::path& db, const std::string& script,
                          const std::filesystem::path& dir) {
  auto took = time_sqlite3_script(db, script, dir);
  if (!took) die(took.error());
  return *took;
}

// The wall and processor time of run_sqlite3.
inline Timing sqlite3_timing(const std::filesystem::path& db, const std::string& script,
                             const std::filesystem::path& dir) {
  return timing([&] { run_sqlite3(db, script, dir); });
}

// The start of `sqlite3 DB`: the best (by wall time) of `runs` runs of it
// opening the file and reading its schema.
inline Timing sqlite3_start(const std::filesystem::path& db, const std::filesystem::path& dir, int runs = 1) {
  Timing best{1e300, 0};
  for (int run = 0; run < runs; ++run)
    if (const Timing t = sqlite3_timing(db, "SELECT count(*) FROM sqlite_master;\n", dir); t.wall < best.wall) best = t;
  return best;
}

// The time `sqlite3 DB` takes for the script past its own start: its run
// less a run of its start, for a reference to work ours does on a connection
// it already holds.
inline Timing sqlite3_timing_past_start(const std::filesystem::path& db, const std::string& script,
                                        const std::filesystem::path& dir) {
  const Timing start = sqlite3_start(db, dir);
  return sqlite3_timing(db, script, dir) - start;
}

// The seconds of it alone.
inline double run_sqlite3_past_start(const std::filesystem::path& db, const std::string& script,
                                     const std::filesystem::path& dir) {
  return sqlite3_timing_past_start(db, script, dir).wall;
}

// Runs the reference program (looked up on PATH) from this process with
// standard input read from `input`, and answers its seconds and its own peak
// memory; a failure ends the run.
inline ChildMeasure measure_program(const std::vector<std::string>& argv, const std::filesystem::path& input) {
  const auto start = Clock::now();
  auto pid = start_program(argv, {.input = input});
  if (!pid) die(pid.error());
  int status = 0;
  rusage usage{};
  ::wait4(*pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
  return {.seconds = seconds_since(start), .peak_mib = usage.ru_maxrss / 1024};
}

// `sqlite3 DB` running `script` (written to a file in `dir`), measured so.
inline ChildMeasure measure_sqlite3_script(const std::filesystem::path& db, const std::string& script,
                                           const std::filesystem::path& dir) {
  const std::filesystem::path script_path = dir / "reference.sql";
  std::ofstream(script_path) << script;
  return measure_program({"sqlite3", db.string()}, script_path);
}

inline void print_measured_ratio(std::string_view what, const ChildMeasure& ours, std::string_view reference_name,
                                 const ChildMeasure& reference) {
  fmt::print("{}: {:.3f} s, peak {} MiB; {}: {:.3f} s, peak {} MiB; ratio ours/reference = {:.2f}\n", what,
             ours.seconds, ours.peak_mib, reference_name, reference.seconds, reference.peak_mib,
             ours.seconds / reference.seconds);
}

}  // namespace zarvo::bench
