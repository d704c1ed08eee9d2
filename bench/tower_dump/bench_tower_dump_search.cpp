// Times the tower-dump search against the sqlite3 shell running the same
// statements with the same values on the same store; prints the ratios and
// our peak memory.
//
//   bench_tower_dump_search [--records N] [--device-records N]
//                           (defaults 5,000,000 and 10,000)
//
// The store, made from the schema, holds N records with two cells each, in
// 40 sections over 28 days, for about N / 25 devices; one device has
// --device-records of them. Timed:
// - the area search of 10 places of 4 sections and 3 days each, with the
//   summaries of up to 5000 kept devices, against the place statement of
//   each place and the details and IMSI statements of each listed device;
// - the device-records search of the busy device, against its place
//   statements and the record and cell statements of each listed record;
// - all records of that device, against its record list statement and the
//   record and cell statements of each record.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/sqlite_shell.hpp"
#include "bench/store_fixture.hpp"
#include "cellular/tower_dump/search.hpp"
#include "cellular/tower_dump/store.hpp"
#include "cellular/tower_dump/ways.hpp"
#include "platform/json/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace sqlite = zarvo::stores::sqlite;
namespace tower_dump = zarvo::tower_dump;
using zarvo::json;
using zarvo::bench::Clock;
using zarvo::bench::die;
using zarvo::bench::seconds_since;
using zarvo::bench::xorshift;

constexpr const char* kUsage = "bench_tower_dump_search [--records N] [--device-records N]";
constexpr const char* kCarriers[] = {"att", "tmo", "vzw", "uscc"};
constexpr std::size_t kPlaces = 10;
constexpr std::size_t kSectionsPerPlace = 4;
constexpr std::size_t kSections = 40;
constexpr std::size_t kCellsPerCarrier = 400;
constexpr const char* kBusyDevice = "+15559999999";

std::string device_name(std::size_t i) { return fmt::format("+1555{:07}", i); }
std::string day_text(std::size_t day) { return fmt::format("2024-03-{:02}T00:00:00Z", day + 1); }

// Where cell `i` of every carrier stands: spread over about 10 km.
std::pair<double, double> cell_position(std::size_t i) {
  return {40.70 + static_cast<double>(i % 20) * 0.0045, -74.00 + static_cast<double>(i / 20) * 0.006};
}

void fill_store(const fs::path& path, std::size_t records, std::size_t busy_records) {
  auto db = zarvo::bench::schema_store(path, "tower_dump.sql");
  auto tx = sqlite::Transaction::begin(db);
  auto insert = db.prepare(
      "INSERT INTO records (id, section_id, file_id, device, device_from, kind, carrier, imsi, imei, associate, "
      "at_utc, est_lat, est_lon, est_m, est_conf, detail) VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto use = db.prepare(
      "INSERT INTO uses (record_id, ord, cell, tech, distance_m, ta_step, from_site) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (!tx || !insert || !use || !db.execute("INSERT INTO files VALUES (1, 'dump.csv')")) die("cannot fill the store");
  const std::size_t devices = std::max<std::size_t>(records / 25, 1);
  const std::size_t busy_every = busy_records == 0 ? 0 : std::max<std::size_t>(records / busy_records, 1);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  using V = sqlite::Value;
  for (std::size_t i = 0; i < records; ++i) {
    xorshift(x);
    const std::int64_t id = static_cast<std::int64_t>(i + 1);
    const bool busy = busy_every != 0 && i % busy_every == 0 && i / busy_every < busy_records;
    const std::size_t device = (x >> 8) % devices;
    const std::string name = busy ? kBusyDevice : device_name(device);
    const unsigned pick = static_cast<unsigned>(x >> 40);
    const bool tower = pick % 10 < 7;
    const char* carrier = kCarriers[pick % 4];
    const std::string at = fmt::format("2024-03-{:02}T{:02}:{:02}:{:02}Z", 1 + (x >> 12) % 28, (x >> 18) % 24,
                                       (x >> 24) % 60, (x >> 30) % 60);
    const std::size_t cell = (x >> 36) % kCellsPerCarrier;
    const auto [lat, lon] = cell_position(cell);
    const bool located = !tower && pick % 3 != 0;
    const std::string imsi = fmt::format("3101{:011}", device * 2 + pick % 2);
    const std::string detail =
        pick % 10 == 0 ? fmt::format(R"({{"apn":" Fast.Net{} ","make":"Acme","model":"X{}"}})", pick % 3, device % 7)
                       : std::string();
    if (!insert->bind_all({id, std::int64_t(1 + (x >> 44) % kSections), name, pick % 5 == 0 ? "imsi" : "number",
                           tower ? "tower" : "area", carrier, pick % 6 == 0 ? V{"-1"} : V{imsi},
                           fmt::format("35{:013}", device), fmt::format("555{:07}", (x >> 20) % 1'000'000), at,
                           located ? V{lat + 0.001} : V{nullptr}, located ? V{lon} : V{nullptr},
                           located ? V{double(50 + pick % 400)} : V{nullptr}, located ? V{"high"} : V{nullptr},
                           detail.empty() ? V{nullptr} : V{detail}}) ||
        !insert->run())
      die("record insert failed");
    for (std::int64_t ord = 1; ord <= 2; ++ord) {
      const std::size_t cell_of_use = (cell + static_cast<std::size_t>(ord) - 1) % kCellsPerCarrier;
      if (!use->bind_all({id, ord, fmt::format("c{}", cell_of_use), pick % 4 == 0 ? "5G" : "4G",
                          tower ? V{nullptr} : V{double(100 + (x >> 48) % 3000)},
                          tower ? V{nullptr} : V{std::int64_t((x >> 48) % 40)}, std::int64_t(ord == 1)}) ||
          !use->run())
        die("use insert failed");
    }
  }
  if (!tx->commit()) die("commit failed");
}

// The request's places: 4 sections and 3 days each, with every cell's
// position (sectors of 120 degrees in three directions).
json places_json() {
  json places = json::array();
  for (std::size_t p = 0; p < kPlaces; ++p) {
    json sections = json::array();
    for (std::size_t s = 0; s < kSectionsPerPlace; ++s) sections.push_back(p * kSectionsPerPlace + s + 1);
    json cells = json::object();
    for (const char* carrier : kCarriers)
      for (std::size_t c = 0; c < kCellsPerCarrier; ++c) {
        const auto [lat, lon] = cell_position(c);
        cells[fmt::format("{}:c{}", carrier, c)] = {lat, lon, double((c % 3) * 120), 120.0};
      }
    const auto [lat, lon] = cell_position(p * 37 % kCellsPerCarrier);
    places.push_back({{"id", fmt::format("P{}", p)},
                      {"latitude", lat + 0.002},
                      {"longitude", lon},
                      {"radius_m", 1500.0},
                      {"from_utc", day_text(p * 2)},
                      {"to_utc", day_text(p * 2 + 3)},
                      {"sections", std::move(sections)},
                      {"cells", std::move(cells)}});
  }
  return places;
}

std::string quoted(const std::string& text) { return fmt::format("\"'{}'\"", text); }

// The place statements of a search, bound as the search binds them.
std::string place_script(const json& places, const char* device) {
  std::string script;
  for (const auto& place : places) {
    const auto& sections = place.at("sections");
    int n = 1;
    for (const auto& section : sections) script += fmt::format(".parameter set ?{} {}\n", n++, section.get<int>());
    script += fmt::format(".parameter set ?{} {}\n", n++, quoted(place.at("from_utc")));
    script += fmt::format(".parameter set ?{} {}\n", n++, quoted(place.at("to_utc")));
    if (device != nullptr) script += fmt::format(".parameter set ?{} {}\n", n++, quoted(device));
    script += tower_dump::place_records_sql(sections.size(), device != nullptr, false) + ";\n";
  }
  return script;
}

std::string record_script(const json& records) {
  std::string script;
  for (const auto& record : records.at("records")) {
    script += fmt::format(".parameter set ?1 {}\n{};\n{};\n", record.at("id").get<std::int64_t>(),
                          tower_dump::kFullRecordSql, tower_dump::kRecordUsesSql);
  }
  return script;
}

json searched(const json& request) {
  auto search = tower_dump::read_search(request);
  if (!search) die(search.error());
  auto answer = tower_dump::search_tower_dump(*search);
  if (!answer) die(answer.error());
  return std::move(*answer);
}

using zarvo::bench::best_timings_alternating;

void report(const std::string& what, const zarvo::bench::Timing& ours, const zarvo::bench::Timing& reference) {
  zarvo::bench::print_against_reference(what, ours, "sqlite3 shell", reference);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t records = 5'000'000, busy_records = 10'000;
  zarvo::bench::read_options(argc, argv, kUsage, [&](const std::string& arg, auto number) {
    if (arg == "--records")
      records = number();
    else if (arg == "--device-records")
      busy_records = number();
    else
      return false;
    return true;
  });
  if (records == 0 || busy_records > records)
    zarvo::bench::usage_error("there must be records, at least as many as the one device has", kUsage);
  const fs::path dir = zarvo::bench::temp_folder("zarvo-bench-tower-dump-search");
  const fs::path store = dir / "tower-dump.sqlite";

  fmt::print("building a tower-dump store of {} records and {} uses ...\n", records, records * 2);
  std::fflush(stdout);
  auto start = Clock::now();
  fill_store(store, records, busy_records);
  fmt::print("built in {:.2f} s\n", seconds_since(start));

  const auto shell = [&](const std::string& script) { return zarvo::bench::sqlite3_timing(store, script, dir); };
  const json places = places_json();
  const json area_request = {{"store", store.string()}, {"locations", places}};

  // The area search, and the statements of its summaries.
  json area = searched(area_request);
  std::string area_script = place_script(places, nullptr);
  for (const auto& summary : area.at("devices")) {
    const std::string device = quoted(summary.at("device"));
    area_script += fmt::format(".parameter set ?1 {}\n{};\n{};\n", device, tower_dump::kDeviceDetailsSql,
                               tower_dump::kDeviceImsisSql);
  }
  const auto [area_ours, area_shell] =
      best_timings_alternating([&] { area = searched(area_request); }, [&] { return shell(area_script); });
  std::uint64_t considered = 0;
  for (const auto& place : area.at("locations")) considered += place.at("considered").get<std::uint64_t>();
  report(fmt::format("area search ({} places, {} records considered, {} devices matched, {} summarised)", places.size(),
                     considered, area.at("matched").get<std::uint64_t>(), area.at("devices").size()),
         area_ours, area_shell);

  // The busy device's records at the places.
  json device_request = area_request;
  device_request["device"] = kBusyDevice;
  json listed = searched(device_request);
  const std::string device_script = place_script(places, kBusyDevice) + record_script(listed);
  const auto [device_ours, device_shell] =
      best_timings_alternating([&] { listed = searched(device_request); }, [&] { return shell(device_script); });
  report(fmt::format("device records ({} listed)", listed.at("records").size()), device_ours, device_shell);

  // Every record of the busy device.
  json all_request = device_request;
  all_request["all_records"] = true;
  json all = searched(all_request);
  const std::string all_script =
      fmt::format(".parameter set ?1 {}\n{};\n", quoted(kBusyDevice), tower_dump::kDeviceRecordsSql) +
      record_script(all);
  const auto [all_ours, all_shell] =
      best_timings_alternating([&] { all = searched(all_request); }, [&] { return shell(all_script); });
  report(fmt::format("all records of one device ({} records)", all.at("records").size()), all_ours, all_shell);

  zarvo::bench::print_peak_memory();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
