// Pages through a message store of 1,000,000 messages, without a filter and
// with a text search, and compares the page latency with the sqlite3 shell
// running the equivalent statements on the same store; prints the ratios.
//
//   bench_message_page [MESSAGES]     (default 1,000,000)
//
// The reference is the question put plainly: the count of the whole list and
// one window of it in the reader's order, counted out with OFFSET (the
// reader seeks its index from a kept position instead). For a search it
// tests the same side table with instr(lower(body), ...), which knows only
// ASCII case, so it is the cheaper test of the two.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "bench/store_fixture.hpp"
#include "messages/message_page.hpp"
#include "stores/sqlite/connection.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

using zarvo::bench::die;

constexpr int kNeedles = 10;  // each search word stands in about 1 % of the messages
constexpr int kRounds = 10;

void fill(const fs::path& path, std::size_t messages) {
  zarvo::bench::fill_messages(path, messages, 500, [](const zarvo::bench::SyntheticMessage& m) {
    const std::uint64_t x = m.random;
    const std::string word = x % 100 == 0 ? fmt::format(" Needle{} ", (x >> 48) % kNeedles) : " ";
    return fmt::format(
        R"({{"id":"{}","thread_id":"{}","author":"{}","sent":"{}","platform":"Instagram",)"
        R"("body":"Message {} about the{}plans for the weekend","artifact_type":"message","source_section":"Messages"}})",
        m.id, m.thread, m.author, m.sent, m.index, word);
  });
}

// Runs the sqlite3 shell on the store with the script, its output thrown
// away; the seconds it took.
double run_sqlite3(const fs::path& db, const std::string& script, const fs::path& dir) {
  auto took = zarvo::bench::time_sqlite3_script(db, script, dir);
  if (!took) die(took.error());
  return *took;
}

std::string page(const std::string& path, std::uint64_t offset, std::uint64_t limit, const char* search,
                 bool reverse = false) {
  zarvo::messages::MessageListFilter filter;
  if (search) filter.search = search;
  auto reply = zarvo::messages::read_message_page(
      zarvo::messages::make_message_page_request(path, "", offset, limit, reverse, std::nullopt, filter));
  if (!reply) die(reply.error());
  return *reply;
}

std::string order(bool reverse) { return zarvo::messages::message_order_by(reverse); }

// The count and the window as one would write them plainly, sorting whole
// rows; and as the page reader asks for them, sorting row ids only.
std::string plain_reference_page(const std::string& where, std::uint64_t offset, std::uint64_t limit,
                                 bool reverse = false) {
  return fmt::format("SELECT COUNT(*) FROM messages{0};\nSELECT row_id, payload FROM messages{0} ORDER BY {1} "
                     "LIMIT {2} OFFSET {3};\n",
                     where, order(reverse), limit, offset);
}

std::string reference_page(const std::string& where, std::uint64_t offset, std::uint64_t limit, bool reverse = false) {
  return fmt::format("SELECT COUNT(*) FROM messages{0};\nSELECT row_id, payload FROM messages WHERE row_id IN "
                     "(SELECT row_id FROM messages{0} ORDER BY {1} LIMIT {2} OFFSET {3}) ORDER BY {1};\n",
                     where, order(reverse), limit, offset);
}

std::string reference_search(int needle) {
  return fmt::format(" WHERE row_id IN (SELECT row_id FROM zarvo_message_text WHERE "
                     "(present & 1 AND instr(lower(body), 'needle{0}') > 0) OR "
                     "(present & 2 AND instr(lower(share_text), 'needle{0}') > 0))",
                     needle);
}

void report(const char* what, double ours, double reference) {
  fmt::print("{}: ours {:.2f} ms, sqlite3 shell {:.2f} ms; ratio reference/ours = {:.2f}x\n", what, ours * 1e3,
             reference * 1e3, reference / ours);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t messages = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-messages");
  const fs::path store = dir / "messages.sqlite";
  const std::string path = store.string();

  fmt::print("building a store of {} messages ...\n", messages);
  std::fflush(stdout);
  fill(store, messages);
  // The first reads key, migrate and index the store once; pages measure
  // what every later read costs.
  auto start = Clock::now();
  page(path, 0, 1, nullptr);
  fmt::print("first read (migrations): {:.2f} s\n", seconds_since(start));
  start = Clock::now();
  page(path, 0, 1, "needle0");
  fmt::print("first search (text index built): {:.2f} s\n", seconds_since(start));

  // Pages at the head, the middle and the end of the list, oldest and
  // newest first: the reference counts out every message ahead of the page.
  for (bool reverse : {false, true}) {
    for (std::uint64_t at : {std::uint64_t{0}, messages / 2, messages - 200 * kRounds}) {
      start = Clock::now();
      for (int r = 0; r < kRounds; ++r) page(path, at + static_cast<std::uint64_t>(r) * 200, 200, nullptr, reverse);
      const double ours = seconds_since(start) / kRounds;
      std::string same, plain;
      for (int r = 0; r < kRounds; ++r) {
        same += reference_page("", at + static_cast<std::uint64_t>(r) * 200, 200, reverse);
        plain += plain_reference_page("", at + static_cast<std::uint64_t>(r) * 200, 200, reverse);
      }
      const std::string what =
          fmt::format("page of 200 at offset {}{}, no filter", at, reverse ? " newest first" : "");
      report((what + ", counted out").c_str(), ours, run_sqlite3(store, same, dir) / kRounds);
      // Sorting whole rows costs the same at every depth: asked once.
      if (at == messages / 2 && !reverse)
        report((what + ", whole rows sorted").c_str(), ours, run_sqlite3(store, plain, dir) / kRounds);
    }
  }
  {
    // Each search word once: the whole list of matches is made anew.
    start = Clock::now();
    for (int n = 1; n < kNeedles; ++n) page(path, 0, 30, fmt::format("needle{}", n).c_str());
    const double ours = seconds_since(start) / (kNeedles - 1);
    std::string script;
    for (int n = 1; n < kNeedles; ++n) script += reference_page(reference_search(n), 0, 30);
    const double reference = run_sqlite3(store, script, dir) / (kNeedles - 1);
    report("first page of 30 of a new search", ours, reference);
  }
  {
    // Further pages of a search come from its list of matches, which the
    // shell has no way to keep.
    const int needle = kNeedles - 1;  // the most recent search, still kept
    const std::string search = fmt::format("needle{}", needle);
    start = Clock::now();
    for (int r = 1; r <= kRounds; ++r) page(path, static_cast<std::uint64_t>(r) * 30, 30, search.c_str());
    const double ours = seconds_since(start) / kRounds;
    std::string script;
    for (int r = 1; r <= kRounds; ++r)
      script += reference_page(reference_search(needle), static_cast<std::uint64_t>(r) * 30, 30);
    const double reference = run_sqlite3(store, script, dir) / kRounds;
    report("following pages of 30 of the same search", ours, reference);
  }

  std::error_code ec;
  fs::remove_all(dir, ec);
}
