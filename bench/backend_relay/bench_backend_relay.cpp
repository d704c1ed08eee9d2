// Relays the progress lines of one back-end child through run_backend_script
// and compares the throughput with the same child piped into `wc -l`, which
// only counts lines. Prints both times, the ratio and our peak memory.
//
//   bench_backend_relay [LINES]     (default 5,000,000)
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "backend_runner/runner.hpp"

namespace {

namespace fs = std::filesystem;

// For n = 4 the second event has current 1, total 4 and fraction 0.250000. The closing {"ok":true}
// is the script's result, not an event, so the child writes n + 1 lines in all.
constexpr const char* kChild = R"PY(
import sys
n = int(sys.argv[1])
write = sys.stdout.write
for i in range(n):
    write('{"__event":"parse_progress","stage":"Reading messages","current":%d,"total":%d,"fraction":%.6f}\n'
          % (i, n, i / n))
write('{"ok":true}\n')
)PY";

// Does nothing but count, so that the measured time is the relay's and not the sink's. Relaxed
// order is enough because no other data is published through the counter.
class CountingSink final : public zarvo::shell::EventSink {
 public:
  void emit(std::string_view, const zarvo::json&) override { count.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<std::uint64_t> count{0};
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5'000'000;
  // A writable array, since mkdtemp replaces the X characters in place.
  char dir_template[] = "/tmp/zarvo-bench-relay-XXXXXX";
  const fs::path dir = mkdtemp(dir_template);
  const fs::path resources = dir / "resources";
  fs::create_directories(resources / "python/bin");
  // Puts the system's python3 into the made-up resources folder; the reference pipeline calls the
  // same interpreter by its full path.
  fs::create_symlink("/usr/bin/python3", resources / "python/bin/python3");
  std::ofstream(resources / "child.py") << kChild;

  CountingSink sink;
  const auto start = std::chrono::steady_clock::now();
  auto result = zarvo::backend_runner::run_backend_script(sink, {resources, false}, "export", "child.py",
                                                          {std::to_string(lines)}, {});
  const double ours = seconds_since(start);
  // Read before the reference starts, so the figure covers the relay and nothing after it. On
  // Linux ru_maxrss is in KiB.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  const auto reference_start = std::chrono::steady_clock::now();
  std::uint64_t counted = 0;
  // The child gets the encoding settings the runner gives it, so both sides
  // run the same child.
  const std::string pipeline = fmt::format("PYTHONUTF8=1 PYTHONIOENCODING=utf-8 /usr/bin/python3 '{}' {} | wc -l",
                                           (resources / "child.py").string(), lines);
  if (std::FILE* pipe = popen(pipeline.c_str(), "r")) {
    // wc prints only once the child has closed its output, so this read waits for the whole
    // stream. The count includes the result line: 5,000,001 for 5,000,000 events.
    if (std::fscanf(pipe, "%lu", &counted) != 1) counted = 0;
    pclose(pipe);
  }
  const double reference = seconds_since(reference_start);
  // Comes before the check below, so a failed relay also leaves no folder.
  fs::remove_all(dir);

  // The time counts only if every event reached the sink and the result line came back as the
  // answer instead of being emitted.
  if (!result || *result != "{\"ok\":true}" || sink.count != lines) {
    fmt::print(stderr, "relay failed: {} events, {}\n", sink.count.load(), result ? *result : result.error());
    return 1;
  }
  fmt::print("relayed {} progress events in {:.3f} s ({:.0f} lines/s), peak memory {} KiB\n", lines, ours,
             static_cast<double>(lines) / ours, usage.ru_maxrss);
  fmt::print("python3 child | wc -l: {} lines in {:.3f} s; ratio ours/reference = {:.2f}\n", counted, reference,
             ours / reference);
}
