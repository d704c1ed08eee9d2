/*
 * Searches a tower-dump store for devices seen at given places and answers in JSON. A request for
 * all of one device's records goes straight to all_device_records; otherwise on_connections runs
 * search_place for each location on worker threads. There open_record and add_use gather
 * consecutive rows into one SearchRecord, which record_ways judges once it is complete. Each place
 * fills tallies of its own, so the workers need no lock, and search_tower_dump merges them
 * afterwards. The merged tallies go to device_records for a single device, or to area_answer,
 * which ranks the devices and summarises them in parallel chunks.
 */
#include "cellular/tower_dump/search.hpp"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "cellular/tower_dump/precision.hpp"
#include "cellular/tower_dump/record_lists.hpp"
#include "cellular/tower_dump/store.hpp"
#include "cellular/tower_dump/summaries.hpp"
#include "cellular/tower_dump/ways.hpp"
#include "stores/sqlite/row_ranges.hpp"

namespace zarvo::tower_dump {

namespace {

using Step = std::expected<void, std::string>;

// Devices a summary worker takes at a time.
constexpr std::size_t kSummariesPerChunk = 250;

// Hands the indices from 0 to `count` to workers, at most one a core and
// sqlite::kMostRanges, each with a read connection of its own to the store:
// `work(db, i)` gives each index's result, in the index's place; a worker
// whose connection does not open gives its failure for each index it takes.
template <class Result, class Work>
std::vector<std::expected<Result, std::string>> on_connections(const std::string& store, std::size_t count, Work work) {
  // All slots exist before a thread starts, and `next++` gives an index to one worker only, so the
  // workers write to different elements without a lock.
  std::vector<std::expected<Result, std::string>> results(count);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    auto db = open_tower_dump_store(store);
    for (std::size_t i = next++; i < count; i = next++) {
      if (db)
        results[i] = work(*db, i);
      else
        results[i] = std::unexpected(db.error());
    }
  };
  // The calling thread is one of these workers: with 3 of them the loop below starts 2 threads. A
  // count of 0 starts none and opens no connection.
  const std::size_t workers = std::min({count, sqlite::kMostRanges, sqlite::usable_cores()});
  std::vector<std::jthread> threads;  // joined before the results are read
  for (std::size_t w = 1; w < workers; ++w) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      // A thread that cannot be started costs speed, not results: the workers already running and
      // the calling thread take indices until none are left.
      break;
    }
  }
  if (count > 0) worker();
  threads.clear();
  return results;
}

// The ASCII digits of the query, in order, when there are enough of them to
// filter on.
std::optional<std::string> query_digits(const std::optional<std::string>& query) {
  if (!query) return std::nullopt;
  std::string digits;
  for (const char c : *query)
    if (c >= '0' && c <= '9') digits += c;
  // Too few digits mean no filter at all, not an empty result: "+1 2" gives "12" and is dropped,
  // while "555-01" filters on "55501".
  if (digits.size() < 3) return std::nullopt;
  return digits;
}

// Keeps a null column, which is a success with an empty optional, apart from a read that failed.
std::expected<std::optional<double>, std::string> optional_number(const sqlite::Statement& row, int column) {
  if (row.column_is_null(column)) return std::nullopt;
  auto value = row.number(column);
  if (!value) return std::unexpected(std::move(value.error().message));
  return *value;
}

// Reads the record columns of the place statement's current row, in the
// kinds the store promises.
Step open_record(const sqlite::Statement& row, const Search& search, SearchRecord& record) {
  const auto fail = [](sqlite::Error error) { return std::unexpected(std::move(error.message)); };
  auto id = row.integer(0);
  if (!id) return fail(std::move(id.error()));
  // The caller reuses one record for all rows, so without this reset the uses of the previous
  // record would stay in the new one.
  record = SearchRecord{};
  record.id = *id;
  for (const auto& [column, into] : {std::pair{1, &record.device}, std::pair{2, &record.device_from},
                                     std::pair{3, &record.kind}, std::pair{4, &record.carrier}}) {
    auto text = row.text(column);
    if (!text) return fail(std::move(text.error()));
    *into = std::move(*text);
  }
  if (!row.column_is_null(5)) {
    auto at = row.text(5);
    if (!at) return fail(std::move(at.error()));
    record.at_utc = std::move(*at);
  }
  auto lat = optional_number(row, 6);
  if (!lat) return std::unexpected(std::move(lat.error()));
  auto lon = optional_number(row, 7);
  if (!lon) return std::unexpected(std::move(lon.error()));
  // A record with only one of the two coordinates counts as having no estimate.
  record.has_estimate = lat->has_value() && lon->has_value();
  if (record.has_estimate) {
    record.est_lat = **lat;
    record.est_lon = **lon;
  }
  auto radius = row.number(8);
  if (!radius) return fail(std::move(radius.error()));
  record.est_m = *radius;
  auto confidence = row.text_view(12);
  if (!confidence) return fail(std::move(confidence.error()));
  const auto off = search.precision_off.find(record.carrier);
  // The request lists the labels switched off by carrier, and they must match the text of
  // precision_label exactly. With "500 m" listed for its carrier, a record with a radius of 500 is
  // not usable by its estimate. A carrier without an entry leaves the default.
  if (off != search.precision_off.end()) {
    const std::string label = precision_label(record.carrier, record.est_m, *confidence);
    record.estimate_usable = std::ranges::find(off->second, label) == off->second.end();
  }
  return {};
}

Step add_use(const sqlite::Statement& row, SearchRecord& record) {
  // A row without a cell adds no use, but the record it opened is still judged.
  if (row.column_is_null(9)) return {};
  CellUse use;
  auto cell = row.text(9);
  if (!cell) return std::unexpected(std::move(cell.error().message));
  use.cell = std::move(*cell);
  auto tech = row.text(10);
  if (!tech) return std::unexpected(std::move(tech.error().message));
  use.tech = std::move(*tech);
  auto distance = optional_number(row, 11);
  if (!distance) return std::unexpected(std::move(distance.error()));
  use.distance_m = *distance;
  record.uses.push_back(std::move(use));
  return {};
}

// What the search of one place borrows. It holds references only, so it must not outlive the
// worker call that makes it; `tallies` belongs to that one place.
struct PlacePass {
  const Search& search;
  const std::optional<std::string>& digits;
  sqlite::StatementCache& statements;
  DeviceMap& tallies;
};

// Searches one place, streaming its rows record by record.
std::expected<PlaceCounts, std::string> search_place(PlacePass& pass, std::size_t index) {
  const Place& place = pass.search.locations[index];
  PlaceCounts counts;
  // Without sections there is nothing to look up, so the counts stay as they began and the store
  // is not asked.
  if (place.sections.empty()) return counts;

  auto lease = pass.statements.get(
      place_records_sql(place.sections.size(), pass.search.device.has_value(), pass.digits.has_value()));
  if (!lease) return std::unexpected(std::move(lease.error().message));
  sqlite::Statement& statement = **lease;
  // The statement's text depends on the number of sections and on which filters apply, so the
  // values must follow in its order: sections, from, to, the device if any, then the pattern four
  // times. Two sections with a device and digits bind 2 + 2 + 1 + 4 = 9 values.
  std::vector<sqlite::Value> values(place.sections.begin(), place.sections.end());
  values.emplace_back(place.from_utc);
  values.emplace_back(place.to_utc);
  if (pass.search.device) values.emplace_back(*pass.search.device);
  const std::string pattern = pass.digits ? fmt::format("%{}%", *pass.digits) : std::string();
  if (pass.digits) values.insert(values.end(), 4, sqlite::Value(pattern));
  if (auto bound = statement.bind_values(values); !bound) return std::unexpected(std::move(bound.error().message));

  const WaysRule rule{pass.search.facing_only, &pass.search.ways, pass.search.device.has_value()};
  std::unordered_set<std::string> devices;
  const PlaceBook book{counts, devices, pass.tallies};
  SearchRecord record;
  bool open = false;
  for (;;) {
    auto more = statement.step();
    if (!more) return std::unexpected(std::move(more.error().message));
    if (!*more) break;
    auto id = statement.integer(0);
    if (!id) return std::unexpected(std::move(id.error().message));
    // A new id closes the record before it. This needs the rows of one record next to each other:
    // mixed rows would have it judged in parts. With ids 7, 7, 9, record 7 collects both rows and
    // is judged when 9 arrives.
    if (!open || *id != record.id) {
      if (open) record_ways(record, place, index, rule, book);
      if (auto opened = open_record(statement, pass.search, record); !opened) return std::unexpected(opened.error());
      open = true;
    }
    if (auto added = add_use(statement, record); !added) return std::unexpected(added.error());
  }
  // No later id closes the last record, so it is judged here. Without rows `open` is still false
  // and nothing is judged.
  if (open) record_ways(record, place, index, rule, book);
  return counts;
}

// With no required places this is true for any device.
bool at_every_required(const DeviceTally& tally, const std::vector<std::size_t>& required) {
  return std::ranges::all_of(required, [&](std::size_t index) { return tally.places.contains(index); });
}

// Breaks the tie between devices seen at equally many places.
std::uint64_t total_hits(const DeviceTally& tally) {
  std::uint64_t hits = 0;
  for (const auto& [index, place] : tally.places) hits += place.hits;
  return hits;
}

std::expected<json, std::string> area_answer(const Search& search, const DeviceMap& tallies, json locations,
                                             const std::optional<std::string>& digits) {
  // The tallies are keyed by the place's index, so the required ids are turned into indices once,
  // before the loop over the devices.
  std::vector<std::size_t> required;
  for (std::size_t i = 0; i < search.locations.size(); ++i)
    if (std::ranges::find(search.required, search.locations[i].id) != search.required.end()) required.push_back(i);

  std::map<std::size_t, std::uint64_t> histogram;
  struct Kept {
    const std::string* device;
    const DeviceTally* tally;
    std::size_t places;
    std::uint64_t hits;
  };
  std::vector<Kept> kept;
  // A minimum of 0 asks for the same as 1.
  const std::uint64_t minimum = std::max<std::uint64_t>(search.min_locations, 1);
  for (const auto& [device, tally] : tallies) {
    if (!at_every_required(tally, required)) continue;
    const std::size_t places = tally.places.size();
    // Counted before the minimum is applied, so the histogram also shows devices at too few
    // places. Devices that miss a required place are not in it.
    ++histogram[places];
    if (places >= minimum) kept.push_back({&device, &tally, places, total_hits(tally)});
  }
  // Most places first, then most hits, then the device by its bytes. Devices are unique keys of
  // the tallies, so no two entries are equal and the order is the same on each run.
  std::ranges::sort(kept, [](const Kept& a, const Kept& b) {
    if (a.places != b.places) return a.places > b.places;
    if (a.hits != b.hits) return a.hits > b.hits;
    return *a.device < *b.device;
  });

  // The summaries in chunks at once, each chunk's in order.
  const std::size_t summarised = std::min(kept.size(), kMaxDeviceSummaries);
  // Rounds up: 600 devices give (600 + 249) / 250 = 3 chunks, the last holding numbers 500 to 599.
  const std::size_t chunks = (summarised + kSummariesPerChunk - 1) / kSummariesPerChunk;
  const auto summarise = [&](sqlite::Connection& db, std::size_t chunk) -> std::expected<json, std::string> {
    // Prepared anew for each chunk, because statements belong to the connection of the worker that
    // took it.
    auto statements = SummaryStatements::prepare(db);
    if (!statements) return std::unexpected(std::move(statements.error()));
    json summaries = json::array();
    for (std::size_t i = chunk * kSummariesPerChunk; i < summarised && i < (chunk + 1) * kSummariesPerChunk; ++i) {
      auto summary = device_summary(*kept[i].device, *kept[i].tally, *statements, digits, search.locations);
      if (!summary) return std::unexpected(std::move(summary.error()));
      summaries.push_back(std::move(*summary));
    }
    return summaries;
  };
  auto chunk_summaries = on_connections<json>(search.store, chunks, summarise);
  json summaries = json::array();
  // Joining the chunks by index keeps the ranking, whichever worker finished first. One failed
  // chunk fails the whole answer.
  for (auto& chunk : chunk_summaries) {
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    for (auto& summary : *chunk) summaries.push_back(std::move(summary));
  }
  json counts = json::array();
  for (const auto& [places, devices] : histogram) counts.push_back(json{{"places", places}, {"devices", devices}});
  // "matched" counts all devices kept, also those past the limit on summaries: with 6000 kept it
  // says 6000 while "devices" lists 5000.
  return json{{"ok", true},
              {"locations", std::move(locations)},
              {"counts", std::move(counts)},
              {"matched", kept.size()},
              {"devices", std::move(summaries)}};
}

}  // namespace

std::expected<json, std::string> search_tower_dump(const Search& search) {
  // Serves the two record lists; the place workers open connections of their own. Opening it first
  // also lets a store that cannot be opened fail before any thread starts.
  auto db = open_tower_dump_store(search.store);
  if (!db) return std::unexpected(std::move(db.error()));
  sqlite::StatementCache statements(*db);

  if (search.device && search.all_records) return all_device_records(statements, *search.device, search.locations);

  const std::optional<std::string> digits = query_digits(search.query);
  // The places at once, each with its own tallies, which are then merged in
  // the places' order: a device keeps the best way it was found by, the
  // first of that rank.
  struct PlaceResult {
    PlaceCounts counts;
    DeviceMap tallies;
  };
  auto searched = on_connections<PlaceResult>(
      search.store, search.locations.size(),
      [&](sqlite::Connection& own, std::size_t i) -> std::expected<PlaceResult, std::string> {
        sqlite::StatementCache own_statements(own);
        PlaceResult result;
        PlacePass pass{search, digits, own_statements, result.tallies};
        auto counts = search_place(pass, i);
        if (!counts) return std::unexpected(std::move(counts.error()));
        result.counts = *counts;
        return result;
      });
  DeviceMap tallies;
  json locations = json::array();
  for (std::size_t i = 0; i < search.locations.size(); ++i) {
    // Read in the request's order, so when several places fail, the first of them gives the error
    // text.
    if (!searched[i]) return std::unexpected(std::move(searched[i].error()));
    const PlaceCounts& counts = searched[i]->counts;
    locations.push_back(json{{"id", search.locations[i].id},
                             {"considered", counts.considered},
                             {"hits", counts.hits},
                             {"devices", counts.devices},
                             {"unknown", counts.unknown}});
    for (auto& [device, tally] : searched[i]->tallies) {
      // A device not met before gets an empty tally here, whose empty device_from the next line
      // replaces. After that only a strictly lower rank does, so the earlier place wins a tie.
      DeviceTally& merged = tallies[device];
      if (merged.device_from.empty() || device_from_rank(tally.device_from) < device_from_rank(merged.device_from))
        merged.device_from = std::move(tally.device_from);
      // Moves the entries over without copying. They are keyed by place index, so those of
      // different places do not clash.
      merged.places.merge(tally.places);
    }
  }
  if (search.device) return device_records(statements, search.locations, tallies, *search.device);
  return area_answer(search, tallies, std::move(locations), digits);
}

}  // namespace zarvo::tower_dump
