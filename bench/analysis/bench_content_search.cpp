// Times the case-wide content search and the profile search on message
// stores of each size given against outside tools on the same payloads;
// prints the ratios and the peak memory of ours at each size.
//
//   bench_content_search [MESSAGES...]     (default 1,000,000)
//
// Each size is filled in a child process and measured in another, so that
// the peak is the search's own.
//
// Content search: rare ASCII and non-ASCII queries, one holding a "k", a
// common word in every message and the same as a whole word, against the
// sqlite3 shell counting the rows whose payload is LIKE the query on the same
// store (ratio ours/reference, the goal at most 1), and ripgrep (rg -c -i -F)
// counting the matching lines of a JSON-lines dump of the payloads, a lower
// bound: it only looks for the text anywhere in a line, while the search
// reads each candidate's fields, tries them and builds snippets. For the
// common word it also prints when the first 300 hits were listed.
//
// Profile search: yes-or-no questions as the sidebar asks them, each of a
// store it has not asked before, against the sqlite3 shell asking whether any
// payload is LIKE the text (which neither flattens the payload nor leaves its
// member names out), timed past its own start; the goal is an answer within
// 1 s at 1,000,000, and one that reads every message (the text or number no
// message holds) in at most the shell's time.
//
// Every line of ours against a reference gives both sides' processor time
// (ours: all the search's threads) and the cores the run had.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/content_search.hpp"
#include "analysis/profile_search.hpp"
#include "bench/sqlite_shell.hpp"
#include "bench/store_fixture.hpp"
#include "stores/sqlite/connection.hpp"
#include "stores/sqlite/transaction.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

using zarvo::bench::die;
using zarvo::bench::print_against_reference;

// The store and the dump of the same payloads, one per line. About 1 in 200
// messages holds "Needle{k}", 1 in 300 "Café{k}" and 1 in 250 "Kiosk{k}"
// (k of 0..9) in its body.
void fill(const fs::path& store, const fs::path& dump, std::size_t messages) {
  auto db = zarvo::bench::schema_store(store, "messages.sql");
  auto tx = zarvo::stores::sqlite::Transaction::begin(db);
  auto insert = db.prepare("INSERT INTO messages(message_id, thread_id, author, sent, payload) VALUES (?, ?, ?, ?, ?)");
  if (!tx || !insert) die("cannot fill the message store");
  std::ofstream lines(dump, std::ios::binary);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < messages; ++i) {
    zarvo::bench::xorshift(x);
    std::string word;
    if (x % 200 == 0) word = fmt::format(" Needle{} ", (x >> 20) % 10);
    if (x % 300 == 1) word = fmt::format(" Caf\u00e9{} ", (x >> 20) % 10);
    if (x % 250 == 2) word = fmt::format(" Kiosk{} ", (x >> 20) % 10);
    const std::string id = fmt::format("m{}", i), thread = fmt::format("t{}", i % 500),
                      author = fmt::format("user{}", i % 300);
    const std::string sent = fmt::format("2024-{:02}-{:02}T10:00:00Z", 1 + i % 12, 1 + i % 28);
    const std::string payload =
        fmt::format(R"({{"id":"{}","thread_id":"{}","author":"{}","sent":"{}","platform":"Instagram",)"
                    R"("body":"Message {} about the{}plans, call 555-{:03}-{:04}","artifact_type":"message"}})",
                    id, thread, author, sent, i, word.empty() ? " " : word, (x >> 8) % 1000, (x >> 32) % 10000);
    if (!insert->bind_all({id, thread, author, sent, payload}) || !insert->run()) die("insert failed");
    lines << payload << '\n';
  }
  if (!tx->commit()) die("commit failed");
}

double timed_program(std::vector<std::string> argv, int highest_success = 0) {
  auto took = zarvo::bench::time_program(std::move(argv), "/dev/null", highest_success);
  if (!took) die(took.error());
  return *took;
}

// The query as an SQL text literal.
std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

void content_search(const std::string& store, const fs::path& dir, const fs::path& dump, const std::string& query,
                    bool whole_word = false) {
  const std::vector<zarvo::analysis::SearchSource> sources = {{"p", "messages", store}};
  const auto start = Clock::now();
  double listed = -1;
  zarvo::analysis::ContentSearchReply reply;
  const auto ours = zarvo::bench::timing([&] {
    reply = zarvo::analysis::search_case_sources(query, whole_word, sources,
                                                 [&](std::span<const zarvo::analysis::ContentHit>) {
                                                   if (listed < 0) listed = seconds_since(start);
                                                 });
  });
  if (reply.counts.size() != 1) die("the store was not searched");
  const std::string what = fmt::format("search_case_content {}\"{}\" ({} matches)", whole_word ? "whole word " : "",
                                       query, reply.counts[0].total);
  const auto like = zarvo::bench::sqlite3_timing(
      store, fmt::format("SELECT count(*) FROM messages WHERE payload LIKE {};\n", sql_text("%" + query + "%")), dir);
  print_against_reference(what, ours, "sqlite3 LIKE", like);
  print_against_reference(what, ours, "rg -c -i -F (lower bound)", zarvo::bench::timing([&] {
                            timed_program({"rg", "-c", "-i", "-F", query, dump.string()}, 1);
                          }));
  if (reply.counts[0].total >= zarvo::analysis::kHitsPerSource)
    fmt::print("  the first {} hits listed after {:.1f} ms, all counted after {:.1f} ms\n",
               zarvo::analysis::kHitsPerSource, listed * 1e3, ours.wall * 1e3);
  std::fflush(stdout);
}

// Each question as the sidebar asks it (the first row that answers ends the
// reading, and nothing is kept from one reading to the next), against the
// sqlite3 shell asking whether any payload is LIKE the text, past the shell's
// start (the best of three of it); the best of three runs of each, in turn.
void profile_search(const std::string& store, const fs::path& dir) {
  const struct {
    const char* query;
    const char* phone;
    const char* what;
  } questions[] = {
      {"needle3", "", "a rare word"},
      {"zebra7", "", "no message holds it"},
      {"message", "", "every message holds it"},
      {"thread_id", "", "a member's name in every payload, no value"},
      {"555-0", "", "digits and a dash"},
      {"5550001234", "5550001234", "a number no message holds"},
  };
  const auto start = zarvo::bench::sqlite3_start(store, dir, 3);
  for (const auto& q : questions) {
    std::expected<bool, std::string> answer;
    const std::string script = fmt::format("SELECT EXISTS(SELECT 1 FROM messages WHERE payload LIKE {});\n",
                                           sql_text(fmt::format("%{}%", q.query)));
    const auto [ours, like] = zarvo::bench::best_timings_alternating(
        [&] {
          answer = zarvo::analysis::profile_store_matches(store, q.query, q.phone);
          if (!answer) die(answer.error());
        },
        [&] { return zarvo::bench::sqlite3_timing(store, script, dir) - start; }, 3);
    print_against_reference(fmt::format("search_profile_message_store \"{}\" ({}: {})", q.query, q.what, *answer), ours,
                            "sqlite3 EXISTS LIKE past its start", like);
  }
}

void measure(const fs::path& dir, const fs::path& store, const fs::path& dump, std::size_t messages) {
  fmt::print("{} messages:\n", messages);
  content_search(store.string(), dir, dump, "needle7");
  content_search(store.string(), dir, dump, "caf\u00e97");
  content_search(store.string(), dir, dump, "kiosk3");
  content_search(store.string(), dir, dump, "message");
  content_search(store.string(), dir, dump, "message", true);
  fmt::print("peak memory (ours, the searches above) {} MiB\n", zarvo::bench::peak_memory_mib());
  profile_search(store.string(), dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes.push_back(1'000'000);
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-search");
  // ripgrep folds the case of characters beyond ASCII in a UTF-8 locale.
  setenv("LC_ALL", "C.UTF-8", 1);
  const fs::path store = dir / "messages.sqlite", dump = dir / "payloads.jsonl";

  for (std::size_t messages : sizes) {
    fmt::print("building a store of {} messages and its JSON-lines dump ...\n", messages);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path(), ec);
    zarvo::bench::in_child([&] { fill(store, dump, messages); });
    // Both sides read warm files.
    (void)timed_program({"cat", store.string(), dump.string()});
    zarvo::bench::in_child([&] { measure(dir, store, dump, messages); });
  }

  std::error_code ec;
  fs::remove_all(dir, ec);
}
