// Pages through a JSON-lines message store of 1,000,000 lines with its
// metadata index and compares the page latency with `sed -n` (which finds
// the window by counting lines) and `tail -c` (which starts at the window's
// byte offset, as taken from the index) reading the same windows; prints the
// ratios.
//
//   bench_json_lines_page [LINES]     (default 1,000,000)
//
// Both references only copy bytes, while a page also turns each message into
// its list form.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "messages/message_page.hpp"
#include "platform/process/child.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

using zarvo::bench::die;

constexpr std::uint64_t kPage = 200;
constexpr int kRounds = 5;

// The byte offset of every line.
std::vector<std::uint64_t> write_store(const fs::path& store, const fs::path& index, std::uint64_t lines) {
  std::ofstream out(store, std::ios::binary), idx(index, std::ios::binary);
  std::vector<std::uint64_t> offsets;
  offsets.reserve(lines);
  std::uint64_t at = 0;
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t i = 0; i < lines; ++i) {
    zarvo::bench::xorshift(x);
    const std::string sent = fmt::format("20{:02}-{:02}-{:02}T{:02}:{:02}:00Z", 18 + x % 6, 1 + (x >> 8) % 12,
                                         1 + (x >> 16) % 28, (x >> 24) % 24, (x >> 32) % 60);
    const std::string line = fmt::format(
        R"({{"id":"m{0}","thread_id":"t{1}","author":"user{2}","sent":"{3}","platform":"Instagram",)"
        R"("body":"Message {0} about the plans for the weekend","artifact_type":"message","source_section":"Messages"}})",
        i, i % 500, i % 300, sent);
    idx << fmt::format(R"({{"offset":{},"line":{},"thread_id":"t{}","author":"user{}","sent":"{}","sent_date":"{}"}})",
                       at, i, i % 500, i % 300, sent, sent.substr(0, 10))
        << '\n';
    out << line << '\n';
    offsets.push_back(at);
    at += line.size() + 1;
  }
  if (!out || !idx) die("cannot write the store");
  return offsets;
}

// The first call's seconds (which may read where the file's lines begin)
// and the mean of the calls after it.
std::pair<double, double> our_page(const std::string& store, const std::string& index, std::uint64_t offset,
                                   bool reverse, std::uint64_t total) {
  const auto call = [&] {
    auto reply = zarvo::messages::read_message_page(
        zarvo::messages::make_message_page_request(store, index, offset, kPage, reverse, total, {}));
    if (!reply) die(reply.error());
  };
  auto start = Clock::now();
  call();
  const double first = seconds_since(start);
  start = Clock::now();
  for (int r = 0; r < kRounds; ++r) call();
  return {first, seconds_since(start) / kRounds};
}

// Runs the program and reads its output until `lines` line feeds have come
// (or it ends); the seconds that took.
double reference(const std::string& program, std::vector<std::string> args, std::uint64_t lines) {
  const auto start = Clock::now();
  for (int r = 0; r < kRounds; ++r) {
    auto child =
        zarvo::process::spawn({.program = program, .args = args, .stdout_to = zarvo::process::Output::capture});
    if (!child) die(program + " cannot be started: " + child.error());
    auto out = child->take_stdout();
    char buffer[65536];
    std::uint64_t seen = 0;
    while (seen < lines) {
      const ssize_t got = ::read(out.get(), buffer, sizeof buffer);
      if (got <= 0) break;
      for (const char* p = buffer; (p = static_cast<const char*>(std::memchr(p, '\n', buffer + got - p))); ++p) ++seen;
    }
    if (seen < lines) die(program + " gave fewer lines than the page");
    // Whatever it would still write is not part of the window.
  }
  return seconds_since(start) / kRounds;
}

void report(const std::string& what, double ours, double sed, double tail) {
  fmt::print("{}: ours {:.2f} ms; sed -n {:.2f} ms, ratio {:.2f}x; tail -c {:.2f} ms, ratio {:.2f}x (reference/ours)\n",
             what, ours * 1e3, sed * 1e3, sed / ours, tail * 1e3, tail / ours);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  if (lines < 2 * kPage) die("the store needs at least 400 lines");
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-json-lines");
  const std::string store = (dir / "messages.jsonl").string(), index = (dir / "messages.index.jsonl").string();

  fmt::print("writing a store of {} lines with its index ...\n", lines);
  std::fflush(stdout);
  const std::vector<std::uint64_t> offsets = write_store(store, index, lines);

  struct Window {
    std::string name;
    std::uint64_t offset;
    bool reverse;
    std::uint64_t first_line;  // of the window in the file
  };
  const Window windows[] = {
      {"first page", 0, false, 0},
      {fmt::format("page at line {}", lines / 2), lines / 2, false, lines / 2},
      {"newest page (reverse)", 0, true, lines - kPage},
  };
  // With the metadata index, and from the store alone; the first of a file's
  // pages reads where its lines begin, which the later ones find again.
  for (const std::string& with : {index, std::string()}) {
    for (const Window& w : windows) {
      const auto [first, ours] = our_page(store, with, w.offset, w.reverse, lines);
      const double sed = reference(
          "sed", {"-n", fmt::format("{},{}p;{}q", w.first_line + 1, w.first_line + kPage, w.first_line + kPage), store},
          kPage);
      const double tail = reference("tail", {"-c", fmt::format("+{}", offsets[w.first_line] + 1), store}, kPage);
      report(fmt::format("{} of {} messages{} (its first call {:.2f} ms)", w.name, kPage,
                         with.empty() ? ", no index" : "", first * 1e3),
             ours, sed, tail);
    }
  }

  std::error_code ec;
  fs::remove_all(dir, ec);
}
