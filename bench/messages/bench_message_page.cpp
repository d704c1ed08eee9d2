// Pages through a message store of 1,000,000 messages, without a filter and
// with a text search, and compares the page latency with the sqlite3 shell
// answering the same page on the same store; prints the ratios (ours /
// reference) and the peak memory.
//
//   bench_message_page [MESSAGES]     (default 1,000,000)
//
// Each reference page is a whole sqlite3 process, as each of our pages opens
// the store: started, the store opened, the page's rows read in the reader's
// order (the dated messages, then the undated ones, each run in the order of
// the store's (sent_sort, row_id) index) and written to a pipe this process
// reads. Two references: the window counted out with OFFSET along the index,
// and the keyset query, which seeks the index from the key of the row before
// the page (given to it; the reader finds its own). Neither counts the list,
// which our page answers too. For a search it tests the same side table with
// instr(lower(body), ...), which knows only ASCII case, so it is the cheaper
// test of the two, and counts the matches with OFFSET.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "bench/store_fixture.hpp"
#include "messages/message_page.hpp"
#include "messages/page_anchors.hpp"
#include "platform/json/json.hpp"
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

// Runs the sqlite3 shell on the store with the script, its output read
// through a pipe; the seconds it took.
using zarvo::bench::run_sqlite3;

std::string page(const std::string& path, std::uint64_t offset, std::uint64_t limit, const char* search,
                 bool reverse = false) {
  zarvo::messages::MessageListFilter filter;
  if (search) filter.search = search;
  auto reply = zarvo::messages::read_message_page(
      zarvo::messages::make_message_page_request(path, "", offset, limit, reverse, std::nullopt, filter));
  if (!reply) die(reply.error());
  return *reply;
}

// The count and a window of a search's matches, counted out with OFFSET.
std::string reference_page(const std::string& where, std::uint64_t offset, std::uint64_t limit) {
  return fmt::format(
      "SELECT COUNT(*) FROM messages{0};\nSELECT row_id, payload FROM messages WHERE row_id IN "
      "(SELECT row_id FROM messages{0} ORDER BY {1} LIMIT {2} OFFSET {3}) ORDER BY {1};\n",
      where, zarvo::messages::message_order_by(false), limit, offset);
}

// A window of one of the reader's two runs (the dated messages, then the
// undated ones): its first position in the run, and how many rows.
struct RunWindow {
  bool dated;
  std::uint64_t start, count;
};

// The window of the list at `offset` in the runs, `dated` of the messages
// being dated.
std::vector<RunWindow> run_windows(std::uint64_t dated, std::uint64_t offset, std::uint64_t limit) {
  std::vector<RunWindow> out;
  if (offset < dated) out.push_back({true, offset, std::min(limit, dated - offset)});
  const std::uint64_t end = offset + limit;
  if (end > dated) out.push_back({false, std::max(offset, dated) - dated, end - std::max(offset, dated)});
  return out;
}

std::string run_select(bool dated, bool reverse, const std::string& seek) {
  return fmt::format("SELECT row_id, payload FROM messages WHERE {}{} ORDER BY {}", zarvo::messages::run_clause(dated),
                     seek, zarvo::messages::run_order(reverse));
}

// The window counted out with OFFSET along the index.
std::string offset_reference(std::uint64_t dated, std::uint64_t offset, std::uint64_t limit, bool reverse) {
  std::string script;
  for (const RunWindow& w : run_windows(dated, offset, limit))
    script += fmt::format("{} LIMIT {} OFFSET {};\n", run_select(w.dated, reverse, ""), w.count, w.start);
  return script;
}

// The window sought from the key of the row before it in its run, read from
// the store beforehand (outside the time).
std::string keyset_reference(zarvo::stores::sqlite::Connection& db, std::uint64_t dated, std::uint64_t offset,
                             std::uint64_t limit, bool reverse) {
  std::string script;
  for (const RunWindow& w : run_windows(dated, offset, limit)) {
    std::string seek;
    if (w.start > 0) {
      auto before = db.prepare(
          fmt::format("SELECT sent_sort, row_id FROM messages WHERE {} ORDER BY {} LIMIT 1 OFFSET {}",
                      zarvo::messages::run_clause(w.dated), zarvo::messages::run_order(reverse), w.start - 1));
      if (!before) die(before.error().message);
      auto row = before->step();
      if (!row || !*row) die("no row before the window");
      seek = fmt::format(" AND (sent_sort, row_id) {} ('{}', {})", reverse ? "<" : ">", before->text(0).value_or(""),
                         before->integer(1).value_or(0));
    }
    script += fmt::format("{} LIMIT {};\n", run_select(w.dated, reverse, seek), w.count);
  }
  return script;
}

// The row ids of our page, in its order.
std::vector<std::int64_t> page_ids(const std::string& reply) {
  const auto parsed = zarvo::parse_json(reply);
  if (!parsed) die("the page is not JSON");
  std::vector<std::int64_t> ids;
  for (const auto& message : (*parsed)["messages"]) ids.push_back(message.value("_store_index", std::int64_t{-1}));
  return ids;
}

// The row ids the reference's statements (one a line) read.
std::vector<std::int64_t> reference_ids(zarvo::stores::sqlite::Connection& db, const std::string& script) {
  std::vector<std::int64_t> ids;
  for (std::size_t at = 0, end; (end = script.find(";\n", at)) != std::string::npos; at = end + 2) {
    auto statement = db.prepare(script.substr(at, end - at));
    if (!statement) die(statement.error().message);
    while (true) {
      auto row = statement->step();
      if (!row) die(row.error().message);
      if (!*row) break;
      ids.push_back(statement->integer(0).value_or(-1));
    }
  }
  return ids;
}

std::string reference_search(int needle) {
  return fmt::format(
      " WHERE row_id IN (SELECT row_id FROM zarvo_message_text WHERE "
      "(present & 1 AND instr(lower(body), 'needle{0}') > 0) OR "
      "(present & 2 AND instr(lower(share_text), 'needle{0}') > 0))",
      needle);
}

void report(const std::string& what, double ours, double reference) {
  fmt::print("{}: ours {:.2f} ms, sqlite3 shell {:.2f} ms; ratio ours/reference = {:.2f}\n", what, ours * 1e3,
             reference * 1e3, ours / reference);
}

// The mean seconds of the scripts, each run by a sqlite3 process of its own.
double each_in_a_process(const fs::path& db, const std::vector<std::string>& scripts, const fs::path& dir) {
  double took = 0;
  for (const std::string& script : scripts) took += run_sqlite3(db, script, dir);
  return took / static_cast<double>(scripts.size());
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

  auto db = zarvo::stores::sqlite::Connection::open(path, zarvo::stores::sqlite::kReadOnly);
  if (!db) die(db.error().message);
  const auto dated =
      db->query_int64(fmt::format("SELECT count(*) FROM messages WHERE {}", zarvo::messages::run_clause(true)));
  if (!dated) die(dated.error().message);

  // Pages at the head, the middle and the end of the list, oldest and
  // newest first.
  for (bool reverse : {false, true}) {
    for (std::uint64_t at : {std::uint64_t{0}, messages / 2, messages - 200 * kRounds}) {
      std::vector<std::string> counted, sought;
      for (int r = 0; r < kRounds; ++r) {
        const std::uint64_t offset = at + static_cast<std::uint64_t>(r) * 200;
        counted.push_back(offset_reference(static_cast<std::uint64_t>(*dated), offset, 200, reverse));
        sought.push_back(keyset_reference(*db, static_cast<std::uint64_t>(*dated), offset, 200, reverse));
      }
      // The references read the page we answer. The first page of an order
      // also reads the list's kept positions.
      start = Clock::now();
      const auto ours_ids = page_ids(page(path, at, 200, nullptr, reverse));
      if (at == 0)
        fmt::print("first page{} (the list's positions read): {:.2f} ms\n", reverse ? " newest first" : "",
                   seconds_since(start) * 1e3);
      if (reference_ids(*db, counted[0]) != ours_ids || reference_ids(*db, sought[0]) != ours_ids)
        die(fmt::format("the references read another page at offset {}", at));
      start = Clock::now();
      for (int r = 0; r < kRounds; ++r) page(path, at + static_cast<std::uint64_t>(r) * 200, 200, nullptr, reverse);
      const double ours = seconds_since(start) / kRounds;
      const std::string what = fmt::format("page of 200 at offset {}{}, no filter", at, reverse ? " newest first" : "");
      report(what + ", OFFSET in index order", ours, each_in_a_process(store, counted, dir));
      report(what + ", keyset", ours, each_in_a_process(store, sought, dir));
    }
  }
  {
    // Each search word once: the whole list of matches is made anew.
    start = Clock::now();
    for (int n = 1; n < kNeedles; ++n) page(path, 0, 30, fmt::format("needle{}", n).c_str());
    const double ours = seconds_since(start) / (kNeedles - 1);
    std::vector<std::string> scripts;
    for (int n = 1; n < kNeedles; ++n) scripts.push_back(reference_page(reference_search(n), 0, 30));
    report("first page of 30 of a new search", ours, each_in_a_process(store, scripts, dir));
  }
  {
    // Further pages of a search come from its list of matches, which the
    // shell has no way to keep.
    const int needle = kNeedles - 1;  // the most recent search, still kept
    const std::string search = fmt::format("needle{}", needle);
    start = Clock::now();
    for (int r = 1; r <= kRounds; ++r) page(path, static_cast<std::uint64_t>(r) * 30, 30, search.c_str());
    const double ours = seconds_since(start) / kRounds;
    std::vector<std::string> scripts;
    for (int r = 1; r <= kRounds; ++r)
      scripts.push_back(reference_page(reference_search(needle), static_cast<std::uint64_t>(r) * 30, 30));
    report("following pages of 30 of the same search", ours, each_in_a_process(store, scripts, dir));
  }
  zarvo::bench::print_peak_memory();

  std::error_code ec;
  fs::remove_all(dir, ec);
}
