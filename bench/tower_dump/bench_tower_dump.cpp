// Times the tower-dump store lists and the handset lookup against outside
// references on the same data; prints the ratios and our peak memory.
//
//   bench_tower_dump [--records N] [--devices N] [--tac-lines N] [--lookups N]
//                    (defaults 5,000,000, 5,000, 300,000 and 100,000)
//
// - the precision summary of a store of N records (about 70% located) made
//   from the schema, against the sqlite3 shell counting the located records
//   by carrier, radius and confidence in one GROUP BY;
// - the IMSI lists of every device, against the shell running the same
//   statement once per device with the device bound;
// - a TAC table loaded and indexed plus the lookups, against Python reading
//   the table into a dict and looking the same TACs up, timed by Python from
//   its first read to its last lookup (an earlier version timed the whole
//   process, the interpreter's start too).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "bench/store_fixture.hpp"
#include "cellular/tower_dump/imsis.hpp"
#include "cellular/tower_dump/precision.hpp"
#include "cellular/tower_dump/store.hpp"
#include "cellular/tower_dump/tac_lookup.hpp"
#include "platform/json/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace sqlite = zarvo::stores::sqlite;
namespace tower_dump = zarvo::tower_dump;
using zarvo::bench::Clock;
using zarvo::bench::die;
using zarvo::bench::seconds_since;
using zarvo::bench::xorshift;

constexpr const char* kUsage = "bench_tower_dump [--records N] [--devices N] [--tac-lines N] [--lookups N]";
constexpr const char* kCarriers[] = {"att", "tmo", "vzw", "uscc"};
constexpr const char* kConfidences[] = {"", "high", "Medium", "low", "HIGH"};
constexpr double kRadii[] = {0, 9.6, 10.4, 25, 50, 149.5, 300, 1000, 2.5, 0.4};

std::string device_name(std::size_t i) { return fmt::format("+1555{:07}", i); }

void fill_store(const fs::path& path, std::size_t records, std::size_t devices) {
  auto db = zarvo::bench::schema_store(path, "tower_dump.sql");
  auto tx = sqlite::Transaction::begin(db);
  auto insert = db.prepare(
      "INSERT INTO records (section_id, file_id, device, device_from, kind, carrier, imsi, at_utc, est_lat, est_lon, "
      "est_m, est_conf) VALUES (?, 1, ?, 'number', 'tower', ?, ?, ?, ?, ?, ?, ?)");
  if (!tx || !insert || !db.execute("INSERT INTO files VALUES (1, 'dump.csv')")) die("cannot fill the store");
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < records; ++i) {
    xorshift(x);
    const std::size_t device = (x >> 8) % devices;
    const unsigned pick = static_cast<unsigned>(x >> 40);
    // Each device carries a few IMSIs, and the texts that mean none.
    std::string imsi;
    switch (pick % 6) {
      case 0: imsi = "-1"; break;
      case 1: imsi = ""; break;
      default: imsi = fmt::format("3101{:011}", device * 4 + pick % 3);
    }
    const bool located = pick % 10 < 7;
    const std::string at =
        fmt::format("2024-03-{:02}T{:02}:{:02}:{:02}Z", 1 + pick % 28, (x >> 16) % 24, (x >> 24) % 60, (x >> 32) % 60);
    using V = sqlite::Value;
    auto located_value = [&](double v) { return located ? V{v} : V{nullptr}; };
    if (!insert->bind_all({std::int64_t(1 + pick % 8), device_name(device), kCarriers[pick % 4],
                           pick % 7 == 0 ? V{nullptr} : V{imsi}, at, located_value(40.0 + (x % 1000) / 1e4),
                           located_value(-74.0 - (x % 997) / 1e4), V{kRadii[(x >> 12) % 10]},
                           kConfidences[(x >> 20) % 5]}) ||
        !insert->run())
      die("insert failed");
  }
  if (!tx->commit()) die("commit failed");
}

using zarvo::bench::best_timings_alternating;
using zarvo::bench::print_against_reference;
using zarvo::bench::sqlite3_timing;
using zarvo::bench::Timing;

// Times its own work, from opening the table to the last lookup, by the
// clock and in processor time, so that the interpreter's start (which ours
// does not pay) is left out.
constexpr const char* kPythonTac = R"PY(
import sys, time
start, cpu_start = time.perf_counter(), time.process_time()
table = {}
with open(sys.argv[1], encoding="utf-8") as lines:
    for line in lines:
        head = line[:8]
        if len(head) == 8 and (head.isdigit() or (head[0] == "+" and head[1:].isdigit())):
            parts = line.rstrip().split("\t", 2)
            if len(parts) > 1:
                table.setdefault(int(head), []).append((parts[1], parts[2] if len(parts) > 2 else ""))
found = 0
with open(sys.argv[2]) as tacs:
    for tac in tacs:
        found += len(table.get(int(tac), ()))
print(found, time.perf_counter() - start, time.process_time() - cpu_start)
)PY";

}  // namespace

int main(int argc, char** argv) {
  std::size_t records = 5'000'000, devices = 5'000, tac_lines = 300'000, lookups = 100'000;
  zarvo::bench::read_options(argc, argv, kUsage, [&](const std::string& arg, auto number) {
    if (arg == "--records")
      records = number();
    else if (arg == "--devices")
      devices = number();
    else if (arg == "--tac-lines")
      tac_lines = number();
    else if (arg == "--lookups")
      lookups = number();
    else
      return false;
    return true;
  });
  if (devices == 0 || tac_lines == 0) zarvo::bench::usage_error("devices and TAC lines must be at least 1", kUsage);
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-tower-dump");
  const fs::path store = dir / "tower-dump.sqlite";

  fmt::print("building a tower-dump store of {} records for {} devices ...\n", records, devices);
  std::fflush(stdout);
  auto start = Clock::now();
  fill_store(store, records, devices);
  fmt::print("built in {:.2f} s\n", seconds_since(start));

  // The same question as the shell's user asks it.
  const std::string precision_script =
      "SELECT carrier, COALESCE(est_m, 0), COALESCE(est_conf, ''), COUNT(*) FROM records WHERE est_lat IS NOT NULL "
      "AND est_lon IS NOT NULL GROUP BY 1, 2, 3;\n";
  std::size_t carriers = 0;
  const auto [precision_ours, precision_shell] = best_timings_alternating(
      [&] {
        auto precision = tower_dump::precision_summary(store.string());
        if (!precision) die(precision.error());
        carriers = precision->size();
      },
      [&] { return sqlite3_timing(store, precision_script, dir); });
  print_against_reference(fmt::format("precision_values ({} carriers)", carriers), precision_ours, "sqlite3 shell",
                          precision_shell);

  std::vector<std::string> names;
  std::string script;
  for (std::size_t i = 0; i < devices; ++i) {
    names.push_back(device_name(i));
    script += fmt::format(".parameter set ?1 \"'{}'\"\n{};\n", names.back(), tower_dump::kDeviceImsisSql);
  }
  std::size_t listed = 0;
  const auto [imsis_ours, imsis_shell] = best_timings_alternating(
      [&] {
        auto imsis = tower_dump::imsis_per_device(store.string(), names);
        if (!imsis) die(imsis.error());
        listed = imsis->size();
      },
      [&] { return sqlite3_timing(store, script, dir); });
  print_against_reference(fmt::format("imsis ({} devices with IMSIs)", listed), imsis_ours, "sqlite3 shell",
                          imsis_shell);

  // A table in the shipped layout: a heading, then lines of TACs in no
  // order, some repeated; the lookups mix TACs it has and lacks.
  const fs::path table = dir / "dev" / "resources" / "tac" / "tac.tsv";
  fs::create_directories(table.parent_path());
  const fs::path wanted = dir / "lookups.txt";
  {
    std::ofstream out(table);
    out << "tac\tbrand\tspecs\n";
    std::uint64_t x = 12345;
    for (std::size_t i = 0; i < tac_lines; ++i) {
      xorshift(x);
      out << fmt::format("{:08}\tBrand {}\tModel {} LTE\t{} GB\n", (x >> 4) % (tac_lines * 2), x % 300, x % 9000,
                         (x >> 20) % 512);
    }
    std::ofstream tacs(wanted);
    for (std::size_t i = 0; i < lookups; ++i) {
      xorshift(x);
      tacs << fmt::format("{:08}\n", (x >> 4) % (tac_lines * 3));
    }
  }
  std::vector<std::string> tacs;
  {
    std::ifstream in(wanted);
    for (std::string line; std::getline(in, line);) tacs.push_back(line);
  }
  const tower_dump::TacSearch search{std::nullopt, std::nullopt, dir / "dev"};
  tower_dump::TacTableSlot slot;
  std::size_t found = 0;
  const Timing tac_ours = zarvo::bench::timing([&] {
    for (const auto& tac : tacs) {
      auto lookup = tower_dump::lookup_tac(tac, slot, [&] { return tower_dump::load_tac_table(search); });
      if (!lookup || !lookup->available) die("the TAC table did not load");
      found += lookup->records.size();
    }
  });
  const fs::path python = dir / "tac_dict.py";
  std::ofstream(python) << kPythonTac;
  std::size_t python_found = 0;
  Timing tac_reference;
  const std::string command = fmt::format("python3 '{}' '{}' '{}'", python.string(), table.string(), wanted.string());
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%zu %lf %lf", &python_found, &tac_reference.wall, &tac_reference.cpu) != 3)
      tac_reference = {};
    pclose(pipe);
  }
  if (tac_reference.wall <= 0) die("the Python TAC reference did not run");
  if (python_found != found) die(fmt::format("Python found {} records, ours {}", python_found, found));
  print_against_reference(
      fmt::format("TAC table of {} lines loaded and {} lookups ({} records)", tac_lines, lookups, found), tac_ours,
      "Python dict, past its start", tac_reference);

  zarvo::bench::print_peak_memory();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
