// Times the message chronology gate and the record range counts on stores of
// 1,000,000 rows against the sqlite3 shell running the equivalent statements
// on a copy of the same store, and prints the ratios (ours / reference) and
// the peak memory.
//
//   bench_stores [ROWS]     (default 1,000,000)
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "bench/store_fixture.hpp"
#include "stores/case_store.hpp"
#include "stores/message_migrations.hpp"
#include "stores/record_range.hpp"
#include "stores/sqlite/transaction.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::stores::sqlite::Connection;

using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

using zarvo::bench::die;

using zarvo::bench::run_sqlite3;

std::string sent_text(std::size_t i, std::uint64_t x) {
  auto field = [x](int shift, int range) { return static_cast<int>((x >> shift) % static_cast<unsigned>(range)); };
  const int y = 2000 + field(0, 25), mo = 1 + field(8, 12), d = 1 + field(16, 28), h = field(24, 24),
            mi = field(32, 60), s = field(40, 60);
  switch (i % 5) {
    case 0: return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, mo, d, h, mi, s);
    case 1: return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.250-05:00", y, mo, d, h, mi, s);
    case 2: return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", y, mo, d, h, mi, s);
    case 3: return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, mo, d, h, mi, s);
    default: return fmt::format("{:04}-{:02}-{:02}", y, mo, d);
  }
}

void fill_messages(Connection& db, std::size_t rows) {
  auto tx = zarvo::stores::sqlite::Transaction::begin(db);
  auto insert = db.prepare("INSERT INTO messages(message_id, thread_id, sent, payload) VALUES (?, ?, ?, ?)");
  if (!tx || !insert) die("cannot fill the message store");
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < rows; ++i) {
    zarvo::bench::xorshift(x);
    // Every 100th message repeats the one before it: the gate removes it.
    const std::string id = i % 100 == 99 ? fmt::format("m{}", i - 1) : fmt::format("m{}", i);
    const std::string sent = sent_text(i, x);
    const std::string payload = fmt::format(R"({{"id":"{}","sent":"{}","body":"message {}"}})", id, sent, i);
    if (!insert->bind_all({id, fmt::format("t{}", i % 500), sent, payload}) || !insert->run()) die("insert failed");
  }
  if (!tx->commit()) die("commit failed");
}

void fill_records(Connection& db, std::size_t rows) {
  auto tx = zarvo::stores::sqlite::Transaction::begin(db);
  auto insert = db.prepare("INSERT INTO records(bucket, identity, sort_key, payload) VALUES (?, ?, ?, ?)");
  if (!tx || !insert) die("cannot fill the record store");
  std::uint64_t x = 0xD1B54A32D192ED03ull;
  for (std::size_t i = 0; i < rows; ++i) {
    zarvo::bench::xorshift(x);
    auto field = [x](int shift, int range) { return static_cast<int>((x >> shift) % static_cast<unsigned>(range)); };
    const int y = 2020 + field(0, 5), mo = 1 + field(8, 12), d = 1 + field(16, 28), h = field(24, 24),
              mi = field(32, 60), s = field(40, 60);
    std::string key;
    switch (i % 10) {
      case 7: key = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, mo, d, h, mi, s); break;
      case 8: key = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+02:00", y, mo, d, h, mi, s); break;
      case 9: key = ""; break;
      default: key = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, mo, d, h, mi, s); break;
    }
    const std::string time = i % 13 == 0 ? "" : key;
    const std::string payload = fmt::format(R"({{"time":"{}","kind":"record {}"}})", time, i);
    if (!insert->bind_all({fmt::format("bucket{}", i % 20), fmt::format("r{}", i), key, payload}) || !insert->run())
      die("insert failed");
  }
  if (!tx->commit()) die("commit failed");
}

constexpr const char* kExactKeyCondition =
    "sort_key GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]*Z' "
    "AND rtrim(substr(sort_key, 20, length(sort_key) - 20), '0123456789.') = ''";

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-stores");

  // The chronology gate against the same keying, deduplication and indexing
  // written as plain SQL.
  {
    const fs::path pristine = dir / "messages.sqlite";
    {
      Connection db = zarvo::bench::schema_store(pristine, "messages.sql");
      fill_messages(db, rows);
    }
    fs::copy_file(pristine, dir / "ours.sqlite");
    fs::copy_file(pristine, dir / "reference.sqlite");

    auto start = Clock::now();
    {
      auto db = zarvo::stores::open_case_store((dir / "ours.sqlite").string(), "messages");
      if (!db) die(db.error());
      if (auto done = zarvo::stores::migrate_message_chronology(*db); !done) die(done.error());
    }
    const double ours = seconds_since(start);
    const double reference = run_sqlite3(
        dir / "reference.sqlite",
        "CREATE TABLE IF NOT EXISTS zarvo_store_migrations (name TEXT PRIMARY KEY);\n"
        "BEGIN;\n"
        "UPDATE messages SET sent_sort = COALESCE(strftime('%Y-%m-%dT%H:%M:%S', sent), '!') WHERE sent_sort = '';\n"
        "COMMIT;\n"
        "CREATE INDEX IF NOT EXISTS messages_sent_sort_idx ON messages(sent_sort, row_id);\n"
        "DELETE FROM messages WHERE message_id <> '' AND row_id NOT IN "
        "(SELECT MIN(row_id) FROM messages WHERE message_id <> '' GROUP BY message_id);\n"
        "CREATE UNIQUE INDEX IF NOT EXISTS messages_stable_identity_idx ON messages(message_id) WHERE message_id <> '';\n"
        "INSERT OR IGNORE INTO zarvo_store_migrations(name) VALUES ('chronology_identity_v1');\n",
        dir);
    fmt::print(
        "chronology gate, {} messages: {:.3f} s; sqlite3 shell UPDATE and DELETE: {:.3f} s; "
        "ratio ours/reference = {:.2f}\n",
        rows, ours, reference, ours / reference);
  }

  // Range counts: the first call scans the store, later calls reuse the
  // summary. The reference runs the same queries: the scan (aggregated, so
  // that printing rows costs nothing) and one range count per bucket.
  {
    const fs::path records = dir / "records.sqlite";
    {
      Connection db = zarvo::bench::schema_store(records, "records.sql");
      fill_records(db, rows);
    }
    const char* from = "2022-03-01T00:00:00";
    const char* to = "2023-06-30";
    auto start = Clock::now();
    auto first = zarvo::stores::count_store_records_in_range(records.string(), from, to);
    const double first_call = seconds_since(start);
    start = Clock::now();
    auto cached = zarvo::stores::count_store_records_in_range(records.string(), from, to);
    const double cached_call = seconds_since(start);
    if (!first || !cached) die(first ? cached.error() : first.error());

    std::string counts;
    for (int b = 0; b < 20; ++b)
      counts += fmt::format(
          "SELECT COUNT(*) FROM records WHERE bucket = 'bucket{}' AND sort_key >= '2022-03-01T00:00:00' "
          "AND sort_key <= '2023-06-30~' AND {};\n",
          b, kExactKeyCondition);
    const std::string scan =
        "SELECT COUNT(*), SUM(t) FROM (SELECT bucket, sort_key, CASE WHEN sort_key GLOB "
        "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' THEN COALESCE(CAST(json_extract(payload, '$.time') AS TEXT), "
        "'') <> '' ELSE 0 END AS t FROM records);\n";
    const double reference_first = run_sqlite3(records, scan + counts, dir);
    const double reference_cached = run_sqlite3(records, counts, dir);
    fmt::print("count_record_stores_in_range, {} records ({} in range): first call {:.3f} s, cached call {:.3f} s\n",
               rows, first->in_range, first_call, cached_call);
    fmt::print("sqlite3 shell, scan and counts: {:.3f} s; ratio ours/reference = {:.2f}\n", reference_first,
               first_call / reference_first);
    fmt::print("sqlite3 shell, counts only: {:.3f} s; ratio ours/reference = {:.4f}\n", reference_cached,
               cached_call / reference_cached);
  }

  zarvo::bench::print_peak_memory();

  std::error_code ec;
  fs::remove_all(dir, ec);
}
