// Times the shared-address comparison and the attribution of addresses to
// their network operators against Python on the same data; prints the
// ratios.
//
//   bench_ip_activity [ROWS] [ADDRESSES]     (default 1,000,000 and 100,000)
//
// Shared addresses: ROWS IP-log rows over four profile stores, the address
// texts written as returns write them (ports, brackets, IPv4-mapped IPv6,
// white space, private and unreadable ones among them), against a Python
// script doing the same normalisation and tally with the ipaddress module.
//
// Attribution: ADDRESSES addresses looked up in a database of 5,000
// networks written with the test fixture writer, against Debian's
// python3-maxminddb (its C extension over libmaxminddb) looking up the same
// addresses in the same file. The Python side only looks up; ours also
// classifies and groups, and writes the reply.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "analysis/ip_attribution.hpp"
#include "analysis/shared_ips.hpp"
#include "bench/sqlite_shell.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/json/json.hpp"
#include "stores/sqlite/connection.hpp"
#include "stores/sqlite/transaction.hpp"

namespace {

namespace fs = std::filesystem;
using zarvo::bench::Clock;
using zarvo::bench::seconds_since;
using zarvo::stores::sqlite::Connection;

using zarvo::bench::die;

// The fixed starting value makes each instance give the same sequence, so two runs of one build
// with equal arguments write the same data. Several draws stand as arguments of one call in the
// code below, and C++ leaves their order open, so another compiler may lay the values out
// differently. Both sides of a comparison still read the same files.
struct Random {
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    zarvo::bench::xorshift(x);
    return x;
  }
  // Gives 0 to n - 1 and needs n above zero, as it divides by it.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// A public IPv4 address of pool entry `n`: 20.0.0.0 onwards, clear of every
// range the comparison leaves out.
std::string pool_v4(std::uint64_t n) {
  // The remainder binds before the sum, so the first number runs from 20 to 169. Entry 1,000,000
  // becomes 35.66.64.1. The first three numbers alone tell entries apart up to 150 * 65536, and
  // the last stays within 1 to 250.
  return fmt::format("{}.{}.{}.{}", 20 + n / 65536 % 150, n / 256 % 256, n % 256, 1 + n % 250);
}
std::string pool_v6(std::uint64_t n) {
  // The two middle groups carry the whole of `n`, so different entries give different addresses:
  // 1,000,000 becomes 2a00:10:4240::2.
  return fmt::format("2a00:{:x}:{:x}::{:x}", n / 65536 + 1, n % 65536, n % 7 + 1);
}

// How a return writes the address.
std::string written(Random& r, std::uint64_t n) {
  // One draw from 0 to 99 picks the form, so the gaps between the limits are percentages: 8
  // bracketed IPv6, 8 plain IPv6, 8 IPv4 with a port, 6 mapped, 5 padded, 5 private, 1 unreadable,
  // and the remaining 59 plain IPv4. The private and unreadable forms ignore `n`. An entry written
  // in both families counts as two addresses.
  const auto form = r.below(100);
  if (form < 8) return fmt::format("[{}]:443", pool_v6(n));
  if (form < 16) return pool_v6(n);
  if (form < 24) return pool_v4(n) + ":" + std::to_string(1024 + r.below(60000));
  if (form < 30) return "::ffff:" + pool_v4(n);
  if (form < 35) return " " + pool_v4(n) + " ";
  if (form < 40) return fmt::format("192.168.{}.{}", r.below(256), r.below(256));
  if (form < 41) return "unknown";
  return pool_v4(n);
}

// Splits the rows evenly over the stores and drops the remainder: 1,000,000 rows over four stores
// are 250,000 each. `paths` must not be empty. One generator runs on through all the stores, so
// they get different rows.
void fill_stores(const std::vector<std::string>& paths, std::size_t rows) {
  const auto schema = zarvo::desktop::read_whole_file(fs::path(ZARVO_SCHEMA_DIR) / "ip_logs.sql");
  if (!schema) die("cannot read the IP-log schema");
  Random r;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    auto db = Connection::open(paths[p], zarvo::stores::sqlite::kReadWrite | zarvo::stores::sqlite::kCreate);
    if (!db) die(db.error().message);
    if (auto made = db->execute(*schema); !made) die(made.error().message);
    // One transaction holds all the rows of a store; without it SQLite would commit each insert by
    // itself, and filling would take far longer.
    auto tx = zarvo::stores::sqlite::Transaction::begin(*db);
    auto insert = db->prepare("INSERT INTO ip_logs(ip, kind, source, time_sort, payload) VALUES (?, ?, ?, ?, '{}')");
    if (!tx || !insert) die("cannot fill the IP-log store");
    for (std::size_t i = 0; i < rows / paths.size(); ++i) {
      // A third of the uses come from a pool every profile draws on.
      const bool shared = r.below(3) == 0;
      // Shared entries are 0 to 19,999. Each store's own begin at a million times its position
      // plus one, so the first store draws from 1,000,000 to 1,059,999 and the second from
      // 2,000,000. The ranges never meet, which leaves the common pool as the source of public
      // addresses found in more than one store.
      const std::uint64_t n = shared ? r.below(20'000) : 1'000'000 * (p + 1) + r.below(60'000);
      const std::string ip = written(r, n);
      // About one row in twenty carries "!" in place of a time; as text it sorts before the dated
      // rows. Days end at 28, so the date exists in every month.
      const std::string time_sort = r.below(20) == 0
                                        ? "!"
                                        : fmt::format("2024-{:02}-{:02}T{:02}:{:02}:{:02}", 1 + r.below(12),
                                                      1 + r.below(28), r.below(24), r.below(60), r.below(60));
      const char* kind = r.below(2) ? "login" : "session";
      const char* source = r.below(3) ? "" : "Account Activity";
      if (!insert->bind_all({ip, kind, source, time_sort}) || !insert->run()) die("insert failed");
      insert->reset();
    }
    if (!tx->commit()) die("commit failed");
  }
}

// Runs a reference program and returns the JSON it leaves in `out`, which must be the path that
// `argv` tells it to write. The time of the whole process is dropped, as the callers use the
// "seconds" value of the answer.
zarvo::json reference(const std::vector<std::string>& argv, const fs::path& out) {
  auto ran = zarvo::bench::time_program(argv);
  if (!ran) die(ran.error());
  auto text = zarvo::desktop::read_whole_file(out);
  // A file that cannot be read and a text that does not parse both end as an empty result, and so
  // in the same message.
  auto parsed = text ? zarvo::parse_json(*text) : std::nullopt;
  if (!parsed) die("the reference wrote no answer");
  return *parsed;
}

// Takes both times in seconds. A ratio above 1 means ours was faster: 0.5 s against a reference of
// 2 s prints 4.00x.
void report(const std::string& what, double ours, const char* reference_name, double theirs) {
  fmt::print("{}: ours {:.1f} ms, {} {:.1f} ms; ratio reference/ours = {:.2f}x\n", what, ours * 1e3, reference_name,
             theirs * 1e3, theirs / ours);
}

void shared_ips(const fs::path& dir, std::size_t rows) {
  std::vector<std::string> paths;
  for (int p = 0; p < 4; ++p) paths.push_back((dir / fmt::format("ips-{}.sqlite", p)).string());
  fmt::print("writing {} IP-log rows over {} stores ...\n", rows, paths.size());
  std::fflush(stdout);
  fill_stores(paths, rows);
  (void)zarvo::bench::time_program({"cat", paths[0], paths[1], paths[2], paths[3]});

  std::vector<zarvo::analysis::IpProfileInput> profiles;
  for (std::size_t p = 0; p < paths.size(); ++p) profiles.push_back({fmt::format("profile {}", p), {}, paths[p]});
  const auto start = Clock::now();
  // The clock covers the search and the writing of the reply text; parsing the reply for the check
  // comes after it has stopped.
  const auto written_reply = zarvo::analysis::written_report(zarvo::analysis::find_shared_ips(profiles));
  const double ours = seconds_since(start);
  const auto reply = zarvo::parse_json(written_reply.text).value();

  // Two sums stand for the whole answer, so the sides can be compared without matching their lists
  // entry by entry. An address with no closest gap adds nothing to `gaps`.
  std::uint64_t counted = 0, gaps = 0;
  for (const auto& address : reply["shared"]) {
    for (const auto& profile : address["profiles"]) counted += profile["count"].get<std::uint64_t>();
    if (!address["closest_gap_seconds"].is_null()) gaps += address["closest_gap_seconds"].get<std::uint64_t>();
  }
  const fs::path out = dir / "shared.json";
  std::vector<std::string> argv = {"/usr/bin/python3", ZARVO_BENCH_DIR "/shared_ips_reference.py", "shared",
                                   out.string()};
  argv.insert(argv.end(), paths.begin(), paths.end());
  const auto theirs = reference(argv, out);
  // Compared before anything is reported, so a ratio is printed only when both sides found the
  // same number of addresses, uses and gap seconds.
  if (theirs["shared"] != reply["shared"].size() || theirs["counted"] != counted || theirs["gaps"] != gaps)
    die(fmt::format("the answers differ: ours {} addresses, {} uses, gaps {}; the reference's {}",
                    reply["shared"].size(), counted, gaps, theirs.dump()));
  report(fmt::format("find_shared_ip_addresses ({} rows, {} shared addresses)", rows, reply["shared"].size()), ours,
         "Python ipaddress", theirs["seconds"].get<double>());
}

void attribution(const fs::path& dir, std::size_t count) {
  const char* organizations[] = {"AT&T Mobility LLC",
                                 "Google LLC",
                                 "Comcast Cable Communications, LLC",
                                 "Cellco Partnership DBA Verizon Wireless",
                                 "University of Example",
                                 "Example Hosting",
                                 "City of Springfield",
                                 "T-Mobile USA, Inc.",
                                 "  "};
  // The last name above is only white space, so about one network in nine has a number but no
  // readable operator name.
  Random r;
  zarvo::json networks = zarvo::json::array();
  std::vector<std::string> bases;
  for (std::uint64_t i = 0; i < 5000; ++i) {
    // Gives 5,000 separate /24 networks from 20.0.7 to 39.135.7; entry 300 is 21.44.7.
    const std::string base = fmt::format("{}.{}.{}", 20 + i / 256, i % 256, 7);
    bases.push_back(base);
    const std::size_t org = r.below(std::size(organizations));
    // Each name gets up to three numbers, and steps of 7 keep those of different names apart: the
    // third name with i = 4 gets 1000 + 14 + 1 = 1015.
    networks.push_back(
        {{"network", base + ".0/24"}, {"asn", 1000 + org * 7 + i % 3}, {"organization", organizations[org]}});
  }
  const fs::path spec = dir / "asn.json", db = dir / "asn.mmdb";
  // The temporary stream is closed at the end of the statement, so the script started next finds
  // the whole text.
  std::ofstream(spec) << zarvo::json{{"networks", networks}}.dump();
  if (!zarvo::bench::time_program(
          {"perl", ZARVO_SOURCE_DIR "/tests/fixtures/asn_database.pl", spec.string(), db.string()}))
    die("the ASN database could not be written");

  std::vector<std::string> addresses;
  std::string lines;
  // Addresses may repeat. The same list goes to both sides, in memory for ours and one to a line
  // for the reference. Those starting with 5 miss the database, whose networks start at 20.
  for (std::size_t i = 0; i < count; ++i) {
    // Four in five lie in a network of the database.
    addresses.push_back(r.below(5) ? fmt::format("{}.{}", bases[r.below(bases.size())], 1 + r.below(254))
                                   : fmt::format("5.{}.{}.{}", r.below(256), r.below(256), r.below(256)));
    lines += addresses.back() + "\n";
  }
  const fs::path list = dir / "addresses.txt";
  std::ofstream(list) << lines;

  // The two loaders treat failure differently: a database that does not open ends the run, while
  // an unreadable carrier file gives empty ranges and the run goes on. The first one refers to the
  // local `db`, so `data` must not outlive this function.
  zarvo::analysis::IpAttributionData data(
      [&]() -> std::unique_ptr<zarvo::analysis::AsnSource> {
        auto opened = zarvo::analysis::open_asn_source(db.string());
        if (!opened) die(opened.error());
        return std::move(*opened);
      },
      [] {
        auto text = zarvo::desktop::read_whole_file(ZARVO_SOURCE_DIR "/resources/geoip/carrier_ranges.json");
        return text ? zarvo::analysis::read_carrier_ranges(*text) : zarvo::analysis::CarrierRanges{};
      });
  const auto start = Clock::now();
  const auto summary = zarvo::analysis::attribute_ips(addresses, data);
  const std::string text = zarvo::analysis::written_summary(summary);
  const double ours = seconds_since(start);

  const fs::path out = dir / "lookups.json";
  const auto theirs = reference({"/usr/bin/python3", ZARVO_BENCH_DIR "/shared_ips_reference.py", "lookups",
                                 out.string(), db.string(), list.string()},
                                out);
  // The check is on how many addresses were attributed; the operators' names are not compared.
  if (theirs["attributed"] != summary.attributed)
    die(fmt::format("the answers differ: ours {} attributed, the reference's {}", summary.attributed,
                    theirs["attributed"].dump()));
  report(fmt::format("attribute_ip_addresses ({} addresses, {} attributed, {} operators)", count, summary.attributed,
                     summary.operators.size()),
         ours, "python3-maxminddb", theirs["seconds"].get<double>());
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number is read by strtoull as 0, not as the default.
  const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const std::size_t addresses = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000;
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-ips");
  shared_ips(dir, rows);
  attribution(dir, addresses);
  std::error_code ec;
  // With an error code passed in, a folder that cannot be removed does not throw after the results
  // are printed.
  fs::remove_all(dir, ec);
}
