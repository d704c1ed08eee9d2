// Places points in time in a message store of 1,000,000 messages, over the
// whole store and within one thread, and compares each answer's latency with
// the sqlite3 shell running the equivalent COUNT on the same store; prints
// the ratios (ours / reference) and the peak memory.
//
//   bench_positions [MESSAGES]     (default 1,000,000)
//
// Each of our answers opens the store, checks its migrations and counts; the
// shell opens the store once for all its counts, so the reference is the
// cheaper of the two.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "bench/store_fixture.hpp"
#include "messages/filtered_positions.hpp"
#include "messages/message_positions.hpp"
#include "stores/sqlite/connection.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

using zarvo::bench::die;

constexpr int kThreads = 500;

void fill(const fs::path& path, std::size_t messages) {
  zarvo::bench::fill_messages(path, messages, kThreads, [](const zarvo::bench::SyntheticMessage& m) {
    return fmt::format(
        R"({{"id":"{}","thread_id":"{}","author":"{}","sent":"{}","platform":"Instagram","body":"Message {}"}})", m.id,
        m.thread, m.author, m.sent, m.index);
  });
}

// Points spread over the six years of the store, each with the key the
// store holds for it.
struct Point {
  std::string sent, key;
};
std::vector<Point> points(int count) {
  std::vector<Point> out;
  for (int i = 0; i < count; ++i) {
    const int year = 2018 + i % 6, month = 1 + (i * 5) % 12, day = 1 + (i * 7) % 28;
    out.push_back({fmt::format("{:04}-{:02}-{:02}T{:02}:30:00Z", year, month, day, i % 24),
                   fmt::format("{:04}-{:02}-{:02}T{:02}:30:00", year, month, day, i % 24)});
  }
  return out;
}

void report(const char* what, double ours, double reference) {
  fmt::print("{}: ours {:.3f} ms, sqlite3 shell {:.3f} ms; ratio ours/reference = {:.2f}\n", what, ours * 1e3,
             reference * 1e3, ours / reference);
}

using zarvo::bench::run_sqlite3;

}  // namespace

int main(int argc, char** argv) {
  const std::size_t messages = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-positions");
  const fs::path store = dir / "messages.sqlite";
  const std::string path = store.string();

  fmt::print("building a store of {} messages ...\n", messages);
  std::fflush(stdout);
  fill(store, messages);
  // The first answer keys and indexes the store once; the rest measure what
  // every later answer costs.
  auto start = Clock::now();
  if (auto first = zarvo::messages::read_position_by_timestamp(path, "2020-01-01", false); !first) die(first.error());
  fmt::print("first answer (migrations): {:.2f} s\n", seconds_since(start));

  const auto times = points(40);
  {
    std::string script;
    start = Clock::now();
    for (std::size_t i = 0; i < times.size(); ++i) {
      const bool reverse = i % 2 == 1;
      if (auto reply = zarvo::messages::read_position_by_timestamp(path, times[i].sent, reverse); !reply)
        die(reply.error());
      script += fmt::format("SELECT COUNT(*) FROM messages WHERE sent_sort NOT IN ('', '!') AND sent_sort {} '{}';\n",
                            reverse ? ">" : "<", times[i].key);
    }
    const double ours = seconds_since(start) / static_cast<double>(times.size());
    report("position by time, whole store", ours, run_sqlite3(store, script, dir) / static_cast<double>(times.size()));
  }
  {
    std::string script;
    start = Clock::now();
    for (std::size_t i = 0; i < times.size(); ++i) {
      const bool reverse = i % 2 == 1;
      const std::string thread = fmt::format("t{}", (i * 37) % kThreads);
      zarvo::messages::FilteredTimestampRequest request{path, times[i].sent, reverse, {.thread_id = thread}};
      if (auto reply = zarvo::messages::read_filtered_position_by_timestamp(request); !reply) die(reply.error());
      script += fmt::format(
          "SELECT COUNT(*) FROM messages WHERE sent_sort NOT IN ('', '!') AND thread_id = '{}' AND sent_sort {} '{}';\n",
          thread, reverse ? ">" : "<", times[i].key);
    }
    const double ours = seconds_since(start) / static_cast<double>(times.size());
    report("position by time in one thread", ours, run_sqlite3(store, script, dir) / static_cast<double>(times.size()));
  }

  zarvo::bench::print_peak_memory();

  std::error_code ec;
  fs::remove_all(dir, ec);
}
