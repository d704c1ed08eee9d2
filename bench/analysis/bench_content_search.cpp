// Times the case-wide content search and the profile search on message
// stores of each size given against outside tools on the same payloads;
// prints the ratios and the peak memory of ours at each size.
//
//   bench_content_search [MESSAGES...]     (default 1,000,000)
//
// Each size is filled in a child process and measured in another, so that
// the peak is the search's own. The profile search, whose reference builds a
// trigram table several times the store's size, runs up to 1,000,000.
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
// Profile search: the first question (the cache built: every payload
// flattened, lower-cased, indexed and its numbers harvested) and one later
// question, against the sqlite3 shell building the same trigram table from
// lower(payload) and asking the same question of it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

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
    const std::string payload = fmt::format(
        R"({{"id":"{}","thread_id":"{}","author":"{}","sent":"{}","platform":"Instagram",)"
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

void report(const std::string& what, double ours, const char* reference_name, double reference) {
  fmt::print("{}: ours {:.1f} ms, {} {:.1f} ms; ratio ours/reference = {:.2f}\n", what, ours * 1e3, reference_name,
             reference * 1e3, ours / reference);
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

// User and system seconds of this process, or of its waited-for children.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return sec(usage.ru_utime) + sec(usage.ru_stime);
}

void content_search(const std::string& store, const fs::path& dir, const fs::path& dump, const std::string& query,
                    bool whole_word = false) {
  const std::vector<zarvo::analysis::SearchSource> sources = {{"p", "messages", store}};
  const double cpu_start = cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  double listed = -1;
  const auto reply = zarvo::analysis::search_case_sources(query, whole_word, sources,
                                                          [&](std::span<const zarvo::analysis::ContentHit>) {
                                                            if (listed < 0) listed = seconds_since(start);
                                                          });
  const double ours = seconds_since(start);
  const double our_cpu = cpu_seconds(RUSAGE_SELF) - cpu_start;
  if (reply.counts.size() != 1) die("the store was not searched");
  const std::string what = fmt::format("search_case_content {}\"{}\" ({} matches)", whole_word ? "whole word " : "",
                                       query, reply.counts[0].total);
  const double children_start = cpu_seconds(RUSAGE_CHILDREN);
  auto like = zarvo::bench::time_sqlite3_script(
      store, fmt::format("SELECT count(*) FROM messages WHERE payload LIKE {};\n", sql_text("%" + query + "%")), dir);
  if (!like) die(like.error());
  const double like_cpu = cpu_seconds(RUSAGE_CHILDREN) - children_start;
  report(what, ours, "sqlite3 LIKE", *like);
  fmt::print("  CPU (user and system): ours {:.1f} ms, sqlite3 LIKE {:.1f} ms; ratio {:.2f}\n", our_cpu * 1e3,
             like_cpu * 1e3, our_cpu / like_cpu);
  report(what, ours, "rg -c -i -F (lower bound)", timed_program({"rg", "-c", "-i", "-F", query, dump.string()}, 1));
  if (reply.counts[0].total >= zarvo::analysis::kHitsPerSource)
    fmt::print("  the first {} hits listed after {:.1f} ms, all counted after {:.1f} ms\n",
               zarvo::analysis::kHitsPerSource, listed * 1e3, ours * 1e3);
  std::fflush(stdout);
}

void profile_search(const std::string& store, const fs::path& dir) {
  const std::string query = "needle3";
  auto start = Clock::now();
  auto first = zarvo::analysis::profile_store_matches(store, query, "");
  const double build = seconds_since(start);
  if (!first) die(first.error());
  start = Clock::now();
  auto again = zarvo::analysis::profile_store_matches(store, query, "");
  const double ask = seconds_since(start);
  if (!again || *again != *first) die("the second question answered otherwise");

  const fs::path reference = dir / "reference-cache.sqlite";
  const std::string question =
      fmt::format("SELECT EXISTS(SELECT 1 FROM text_index WHERE text_index MATCH '\"{}\"');\n", query);
  auto built = zarvo::bench::time_sqlite3_script(
      reference,
      fmt::format("ATTACH '{}' AS store;\nBEGIN;\nCREATE VIRTUAL TABLE text_index USING fts5(body, "
                  "tokenize='trigram');\nINSERT INTO text_index(body) SELECT lower(payload) FROM store.messages;\n"
                  "COMMIT;\n{}",
                  store, question),
      dir);
  if (!built) die(built.error());
  auto asked = zarvo::bench::time_sqlite3_script(reference, question, dir);
  if (!asked) die(asked.error());
  report("search_profile_message_store, first question (cache built)", build, "sqlite3 shell", *built);
  report("search_profile_message_store, a later question", ask, "sqlite3 shell", *asked);
}

void measure(const fs::path& dir, const fs::path& store, const fs::path& dump, std::size_t messages) {
  fmt::print("{} messages:\n", messages);
  content_search(store.string(), dir, dump, "needle7");
  content_search(store.string(), dir, dump, "caf\u00e97");
  content_search(store.string(), dir, dump, "kiosk3");
  content_search(store.string(), dir, dump, "message");
  content_search(store.string(), dir, dump, "message", true);
  fmt::print("peak memory (ours, the searches above) {} MiB\n", zarvo::bench::peak_memory_mib());
  if (messages <= 1'000'000) profile_search(store.string(), dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes.push_back(1'000'000);
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-search");
  // The profile search keeps its caches in the program's temporary folder.
  setenv("TMPDIR", dir.c_str(), 1);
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
