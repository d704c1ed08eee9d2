#pragma once
// What every benchmark needs around its measurements: a clock and processor
// time, ours printed against a reference, a way out on a failure, a temporary
// work folder, other programs run to their end, and a store made from the
// program's own schema to fill with fixture rows.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

extern char** environ;
extern char* program_invocation_short_name;

namespace zarvo::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The seconds `work` takes.
template <class F>
double seconds(F&& work) {
  const auto start = Clock::now();
  work();
  return seconds_since(start);
}

// Wall and processor seconds of a piece of work. Processor time is the user
// and system time of this process (all its threads) and of the children it
// waited for meanwhile, so a reference program run to its end counts whole.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

inline Timing operator-(const Timing& a, const Timing& b) { return {a.wall - b.wall, a.cpu - b.cpu}; }

// User and system seconds of this process and of its waited-for children.
inline double processor_seconds() {
  const auto sum = [](int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
  };
  return sum(RUSAGE_SELF) + sum(RUSAGE_CHILDREN);
}

// How many cores this process, and what it starts, may run on.
inline int cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The wall and processor time `work` takes.
template <class F>
Timing timing(F&& work) {
  const double cpu_start = processor_seconds();
  const auto start = Clock::now();
  work();
  const double wall = seconds_since(start);
  return {wall, processor_seconds() - cpu_start};
}

// The best (by wall time) of `rounds` runs of ours and of the reference,
// taken in turn, so that neither is the one to meet a store's pages outside
// the page cache. Ours is timed here; the reference answers its own Timing.
template <class Ours, class Reference>
std::pair<Timing, Timing> best_timings_alternating(Ours&& ours, Reference&& reference, int rounds = 2) {
  Timing best_ours{1e300, 0}, best_reference{1e300, 0};
  for (int round = 0; round < rounds; ++round) {
    if (const Timing t = timing(ours); t.wall < best_ours.wall) best_ours = t;
    if (const Timing t = reference(); t.wall < best_reference.wall) best_reference = t;
  }
  return {best_ours, best_reference};
}

// The same in wall time alone, the reference answering its seconds.
template <class Ours, class Reference>
std::pair<double, double> best_of_alternating(Ours&& ours, Reference&& reference) {
  const auto [best_ours, best_reference] =
      best_timings_alternating(ours, [&] { return Timing{static_cast<double>(reference()), 0}; });
  return {best_ours.wall, best_reference.wall};
}

// Prints a line of ours against a reference: both sides' wall and processor
// milliseconds, the two ratios, and the cores the run had. A reference timed
// past its start may have taken no time that can be told from the start's;
// it gets no ratio.
inline void print_against_reference(std::string_view what, const Timing& ours, std::string_view reference_name,
                                    const Timing& reference) {
  const auto ratio = [](double a, double b) { return b > 0 ? fmt::format("{:.2f}", a / b) : std::string("none"); };
  fmt::print(
      "{}: ours {:.2f} ms ({:.2f} ms processor), {} {:.2f} ms ({:.2f} ms processor); ratio ours/reference = "
      "{}, processor {} ({} cores)\n",
      what, ours.wall * 1e3, ours.cpu * 1e3, reference_name, reference.wall * 1e3, reference.cpu * 1e3,
      ratio(ours.wall, reference.wall), ratio(ours.cpu, reference.cpu), cores());
}

// Prints "<benchmark>: <why>" and ends the run.
[[noreturn]] inline void die(std::string_view why) {
  fmt::print(stderr, "{}: {}\n", program_invocation_short_name, why);
  std::exit(1);
}

// Prints why the command line is wrong and the usage, and ends the run (64).
[[noreturn]] inline void usage_error(std::string_view why, std::string_view usage) {
  fmt::print(stderr, "{}\nusage: {}\n", why, usage);
  std::exit(64);
}

// Reads the command line's options: `option(arg, number)` answers whether it
// knows the option, and calls `number()` for the whole number after one that
// takes a value. An unknown option or a missing value ends the run.
template <class Option>
void read_options(int argc, char** argv, std::string_view usage, Option&& option) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto number = [&] {
      if (i + 1 >= argc) usage_error("missing value", usage);
      return std::stoull(argv[++i]);
    };
    if (!option(arg, number)) usage_error("unknown argument", usage);
  }
}

// The value, or the error printed and the run ended.
template <class T>
T must(std::expected<T, std::string> result) {
  if (!result) {
    fmt::print(stderr, "{}\n", result.error());
    std::exit(1);
  }
  return std::move(*result);
}

inline void must(std::expected<void, std::string> result) {
  if (!result) {
    fmt::print(stderr, "{}\n", result.error());
    std::exit(1);
  }
}

// A new folder /tmp/<prefix>-XXXXXX; the run ends when none can be made.
inline std::filesystem::path temp_folder(std::string_view prefix) {
  std::string name = fmt::format("/tmp/{}-XXXXXX", prefix);
  if (!mkdtemp(name.data())) die("no temporary folder");
  return name;
}

// Where a started program reads and writes; an empty path leaves that stream
// as it is in this process.
struct Streams {
  std::filesystem::path input = "/dev/null";
  std::filesystem::path output = "/dev/null";
  int output_fd = -1;  // when set, standard output is this descriptor instead of `output`
  std::filesystem::path errors = {};
  std::filesystem::path cwd = {};
};

// Starts the program (looked up on PATH); its output file is created or
// emptied. Answers its process id, or why it could not start.
inline std::expected<pid_t, std::string> start_program(const std::vector<std::string>& argv,
                                                       const Streams& streams = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!streams.input.empty()) posix_spawn_file_actions_addopen(&actions, 0, streams.input.c_str(), O_RDONLY, 0);
  if (streams.output_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, streams.output_fd, 1);
  else if (!streams.output.empty())
    posix_spawn_file_actions_addopen(&actions, 1, streams.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!streams.errors.empty())
    posix_spawn_file_actions_addopen(&actions, 2, streams.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!streams.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, streams.cwd.c_str());
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(fmt::format("cannot start {}: {}", argv[0], std::strerror(rc)));
  return pid;
}

// Waits for the process; answers its exit code, or -1 when a signal ended it.
inline int wait_program(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program to its end; answers its exit code, -1 when it could not
// start or a signal ended it.
inline int run_program(const std::vector<std::string>& argv, const Streams& streams = {}) {
  const auto pid = start_program(argv, streams);
  return pid ? wait_program(*pid) : -1;
}

// Runs the program to its end; ends the run unless it succeeded.
inline void run_or_die(const std::vector<std::string>& argv, const Streams& streams = {}) {
  if (run_program(argv, streams) != 0) {
    fmt::print(stderr, "{} failed\n", argv[0]);
    std::exit(1);
  }
}

// The largest resident memory this process has had, in MiB. (A started
// program's own figure cannot be read from RUSAGE_CHILDREN: the spawn's
// child counts this process's memory before it runs the program.)
inline long peak_memory_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Prints the peak memory of ours: this process, its fixtures included.
inline void print_peak_memory() { fmt::print("peak memory (ours) {} MiB\n", peak_memory_mib()); }

// Says so when the benchmark was built with the sanitizers, whose checks make
// its times meaningless.
inline void note_sanitizers() {
#if defined(__SANITIZE_ADDRESS__)
  fmt::print("note: built with sanitizers; the times below say little\n");
#endif
}

// Runs `body` in a child process of its own, so that the peaks it reads with
// peak_memory_mib are its own and its reference's, not those of an earlier size of
// the run; ends the run when the child fails.
template <class F>
void in_child(F&& body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) die("cannot start a child");
  if (pid == 0) {
    body();
    std::fflush(stdout);
    _exit(0);
  }
  if (wait_program(pid) != 0) die("a measured child failed");
}

// What a measured child reported: its seconds, and its own peak memory.
struct ChildMeasure {
  double seconds = 0;
  long peak_mib = 0;
};

// Runs `body` in a child process and answers the seconds it answered and
// the child's peak memory; a negative answer or a failed child ends the run.
template <class F>
ChildMeasure measure_in_child(F&& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) die("cannot make a pipe");
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) die("cannot start a child");
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const double took = body();
    (void)!::write(pipe_fds[1], &took, sizeof took);
    std::fflush(stdout);
    ::_exit(took < 0 ? 1 : 0);
  }
  ::close(pipe_fds[1]);
  ChildMeasure m;
  const bool reported = ::read(pipe_fds[0], &m.seconds, sizeof m.seconds) == sizeof m.seconds;
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a measured child failed");
  m.peak_mib = usage.ru_maxrss / 1024;
  return m;
}

// A size of generated input: a count of items, or megabytes of text when
// written with "MB" after the number ("300MB").
struct InputSize {
  std::uint64_t items = 0;
  double megabytes = 0;
  std::string label(std::string_view unit) const {
    return megabytes > 0 ? fmt::format("{:.0f} MB", megabytes) : fmt::format("{} {}", items, unit);
  }
};

inline InputSize read_input_size(std::string_view arg) {
  InputSize size;
  if (arg.ends_with("MB"))
    size.megabytes = std::strtod(std::string(arg.substr(0, arg.size() - 2)).c_str(), nullptr);
  else
    size.items = std::strtoull(std::string(arg).c_str(), nullptr, 10);
  if (size.items == 0 && size.megabytes <= 0) die(fmt::format("not a size: {}", arg));
  return size;
}

// What a Python reference measured of itself: the seconds of its work and its
// peak memory (its own, or that of the program it ran, as its script says).
struct ReferenceMeasure {
  double seconds = 0;
  long peak_mib = 0;
};

// Runs a Python script (written into `work`) that prints its seconds and
// its peak memory in MiB; ends the run when it fails or gives no time.
inline ReferenceMeasure run_python_reference(const std::filesystem::path& work, std::string_view script,
                                             const std::vector<std::string>& args) {
  const auto script_path = work / "reference.py";
  const auto answer = work / "reference.out";
  std::ofstream(script_path) << script;
  std::vector<std::string> argv = {"/usr/bin/python3", script_path.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  if (run_program(argv, {.output = answer}) != 0) die("the Python reference failed");
  ReferenceMeasure r;
  std::ifstream(answer) >> r.seconds >> r.peak_mib;
  if (r.seconds <= 0) die("the Python reference gave no time");
  return r;
}

// The next number of the benchmarks' fixture generator (xorshift), kept in `x`.
inline std::uint64_t xorshift(std::uint64_t& x) {
  x ^= x << 13, x ^= x >> 7, x ^= x << 17;
  return x;
}

// Writes `bytes` bytes drawn from a generator seeded with `seed`: data that
// does not compress, as photos and videos do not.
inline void write_random_file(const std::filesystem::path& path, std::uint64_t bytes, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block(std::min<std::uint64_t>(1 << 17, (bytes + 7) / 8));
  for (std::uint64_t written = 0; written < bytes;) {
    for (auto& word : block) word = random();
    const std::uint64_t n = std::min<std::uint64_t>(bytes - written, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

}  // namespace zarvo::bench
