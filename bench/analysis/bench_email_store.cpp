// Times the e-mail view's readers on an e-mail store of 200,000 e-mails
// against the sqlite3 shell running the same statements with the same bound
// values on the same store; prints the ratios.
//
//   bench_email_store [EMAILS]     (default 200,000)
//
// Pages: the whole filtered list read page by page, 500 a page, with a
// search and a date range; each page is one call, which opens the store and
// counts the matches afresh, as the e-mail view's exports do. The shell runs
// the same COUNT and page statement per page on one open connection.
// Analysis: one call (count and full scan of the four columns), against the
// shell's COUNT and scan.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "analysis/email_store.hpp"
#include "bench/sqlite_shell.hpp"
#include "bench/store_fixture.hpp"
#include "platform/json/json.hpp"
#include "stores/sqlite/connection.hpp"
#include "stores/sqlite/transaction.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;

using zarvo::bench::die;

constexpr const char* kSearch = "invoice";
constexpr const char* kFromDate = "2024-03-01";
constexpr const char* kToDate = "2024-10-31T23:59:59";

// About one e-mail in three mentions an invoice; dates spread over 2024, one
// in fifty undated.
void fill(const fs::path& store, std::size_t emails) {
  auto db = zarvo::bench::schema_store(store, "emails.sql");
  auto tx = zarvo::stores::sqlite::Transaction::begin(db);
  auto insert = db.prepare(
      "INSERT INTO emails(email_id, date_utc, from_addr, to_addr, subject, domains, public_ips, payload) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!tx || !insert) die("cannot fill the e-mail store");
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < emails; ++i) {
    zarvo::bench::xorshift(x);
    const std::string id = fmt::format("e{}", i);
    const std::string date = x % 50 == 0 ? ""
                                         : fmt::format("2024-{:02}-{:02}T{:02}:{:02}:00", 1 + x % 12, 1 + (x >> 8) % 28,
                                                       (x >> 16) % 24, (x >> 24) % 60);
    const std::string from = fmt::format("user{}@host{}.example", (x >> 32) % 900, (x >> 40) % 120);
    const std::string to = fmt::format("person{}@other{}.example", (x >> 44) % 700, (x >> 50) % 80);
    const std::string subject = x % 3 == 0 ? fmt::format("Invoice {} due", i) : fmt::format("Meeting {}", i);
    const std::string domains = fmt::format("host{}.example other{}.example", (x >> 40) % 120, (x >> 50) % 80);
    const std::string ips = fmt::format("203.0.{}.{}", (x >> 12) % 256, (x >> 20) % 256);
    const std::string payload = fmt::format(
        R"({{"id":"{}","date":"{}","from":"{}","to":"{}","subject":"{}","content_text":"Hello, please see the )"
        R"(attached notes for {} and reply by Friday."}})",
        id, date, from, to, subject, subject);
    if (!insert->bind_all({id, date, from, to, subject, domains, ips, payload}) || !insert->run()) die("insert failed");
  }
  if (!tx->commit()) die("commit failed");
}

void report(const std::string& what, double ours, double reference) {
  fmt::print("{}: ours {:.1f} ms, sqlite3 shell {:.1f} ms; ratio reference/ours = {:.2f}x\n", what, ours * 1e3,
             reference * 1e3, reference / ours);
}

constexpr const char* kWhere =
    " WHERE lower(payload) LIKE @search AND date_utc >= @from AND (date_utc <> '' AND date_utc <= @to)";

std::string shell_parameters() {
  return fmt::format(
      ".parameter init\n.parameter set @search '%{}%'\n.parameter set @from '{}'\n"
      ".parameter set @to '{}'\n",
      kSearch, kFromDate, kToDate);
}

void pages(const fs::path& store, const fs::path& dir) {
  zarvo::sync::PoisonableMutex lock;
  zarvo::analysis::EmailPageRequest request;
  request.path = store.string();
  request.limit = zarvo::analysis::kMaxEmailPageRecords;
  request.text = {kSearch, kFromDate, kToDate};
  std::uint64_t total = 0, pages_read = 0;
  std::size_t last_page_bytes = 0;
  const auto start = Clock::now();
  do {
    auto reply = zarvo::analysis::read_email_store_page(lock, request);
    if (!reply) die(reply.error());
    // The total is read from the first page; the others are only kept.
    if (pages_read++ == 0) total = zarvo::json::parse(*reply)["total"].get<std::uint64_t>();
    last_page_bytes = reply->size();
    request.offset += request.limit;
  } while (request.offset < total);
  const double ours = seconds_since(start);
  if (total == 0 || last_page_bytes == 0) die("no e-mail matched");

  std::string script = shell_parameters();
  for (std::uint64_t offset = 0; offset < total; offset += request.limit)
    script += fmt::format(
        "SELECT COUNT(*) FROM emails{0};\nSELECT payload FROM emails{0} ORDER BY CASE WHEN date_utc = '' THEN 1 "
        "ELSE 0 END ASC, date_utc DESC, row_id DESC LIMIT {1} OFFSET {2};\n",
        kWhere, request.limit, offset);
  auto reference = zarvo::bench::time_sqlite3_script(store, script, dir);
  if (!reference) die(reference.error());
  report(fmt::format("read_email_store_page, {} pages of {} matches", pages_read, total), ours, *reference);
}

void analysis(const fs::path& store, const fs::path& dir) {
  zarvo::sync::PoisonableMutex lock;
  const auto start = Clock::now();
  auto reply = zarvo::analysis::read_email_store_analysis(lock, store.string(), {kSearch, kFromDate, kToDate});
  const double ours = seconds_since(start);
  if (!reply) die(reply.error());
  const auto summary = zarvo::json::parse(*reply);
  auto reference = zarvo::bench::time_sqlite3_script(
      store,
      shell_parameters() + fmt::format("SELECT COUNT(*) FROM emails{0};\n"
                                       "SELECT from_addr, to_addr, domains, public_ips FROM emails{0};\n",
                                       kWhere),
      dir);
  if (!reference) die(reference.error());
  report(fmt::format("read_email_store_analysis, {} matches, {} domains", summary["total"].get<std::uint64_t>(),
                     summary["all_domains"].size()),
         ours, *reference);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t emails = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-emails");
  const fs::path store = dir / "emails.sqlite";

  fmt::print("building a store of {} e-mails ...\n", emails);
  std::fflush(stdout);
  fill(store, emails);
  // Both sides read a warm file.
  if (auto warmed = zarvo::bench::time_program({"cat", store.string()}); !warmed) die(warmed.error());

  pages(store, dir);
  analysis(store, dir);

  std::error_code ec;
  fs::remove_all(dir, ec);
}
