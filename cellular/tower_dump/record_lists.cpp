/*
 * Builds the JSON lists of one device's records, either from a query on the device or from the
 * tallies a search has made. Both ways give record ids to a FullRecordReader, and one failed read
 * fails the whole list. all_device_records finds a record's place by its section, device_records
 * by the index in the tallies, so `places` must be the same list, in the same order, that the
 * tallies were made from.
 */
#include "cellular/tower_dump/record_lists.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace zarvo::tower_dump {

namespace {

json list_answer(std::string device_from, json records) {
  return {{"ok", true}, {"device_from", std::move(device_from)}, {"records", std::move(records)}};
}

// The view points into the record's own text. A null time becomes the empty text, which sorts
// before any other.
std::string_view at_utc_of(const json& record) {
  const json& at = record.at("at_utc");
  return at.is_string() ? std::string_view(at.get_ref<const std::string&>()) : std::string_view();
}

}  // namespace

std::expected<json, std::string> all_device_records(sqlite::StatementCache& statements, std::string_view device,
                                                    const std::vector<Place>& places) {
  // A section listed by two places belongs to the first.
  std::unordered_map<std::int64_t, const std::string*> place_of_section;
  // try_emplace leaves an entry that is already there, which lets the first place win. The stored
  // pointers lead into `places`, which outlives the map.
  for (const Place& place : places)
    for (const std::int64_t section : place.sections) place_of_section.try_emplace(section, &place.id);

  struct Row {
    std::int64_t id;
    std::int64_t section;
  };
  std::vector<Row> rows;
  std::string device_from;
  {
    // The lease ends with this block, so the scan is over and its statement released before the
    // full records are read through the same cache.
    auto lease = statements.get(kDeviceRecordsSql);
    if (!lease) return std::unexpected(std::move(lease.error().message));
    sqlite::Statement& statement = **lease;
    if (auto bound = statement.bind(1, device); !bound) return std::unexpected(std::move(bound.error().message));
    for (;;) {
      auto more = statement.step();
      if (!more) return std::unexpected(std::move(more.error().message));
      if (!*more) break;
      auto id = statement.integer(0);
      if (!id) return std::unexpected(std::move(id.error().message));
      auto section = statement.integer(1);
      if (!section) return std::unexpected(std::move(section.error().message));
      auto from = statement.text_view(2);
      if (!from) return std::unexpected(std::move(from.error().message));
      // Keeps the value of the lowest rank over all rows. The comparison is strict, so the earlier
      // row wins a tie.
      if (device_from.empty() || device_from_rank(*from) < device_from_rank(device_from)) device_from = *from;
      rows.push_back({*id, *section});
    }
  }

  FullRecordReader reader(statements);
  json records = json::array();
  for (const Row& row : rows) {
    const auto place = place_of_section.find(row.section);
    auto record =
        reader.read_full_record(row.id, place == place_of_section.end() ? std::string_view() : *place->second, "all");
    if (!record) return std::unexpected(std::move(record.error()));
    records.push_back(std::move(*record));
  }
  return list_answer(std::move(device_from), std::move(records));
}

std::expected<json, std::string> device_records(sqlite::StatementCache& statements, const std::vector<Place>& places,
                                                const DeviceMap& tallies, const std::string& device) {
  const auto tally = tallies.find(device);
  if (tally == tallies.end()) return list_answer("", json::array());

  FullRecordReader reader(statements);
  std::vector<json> records;
  for (const auto& [index, place] : tally->second.places) {
    for (const RecordHit& hit : place.record_hits) {
      // front() needs a hit with at least one way. The reader gets that first way alone; "hows"
      // below carries them all.
      auto record = reader.read_full_record(hit.record_id, places[index].id, hit.ways.front());
      if (!record) return std::unexpected(std::move(record.error()));
      json hows = json::array();
      for (const std::string_view way : hit.ways) hows.push_back(way);
      (*record)["hows"] = std::move(hows);
      records.push_back(std::move(*record));
    }
  }
  std::ranges::stable_sort(records, {}, at_utc_of);
  return list_answer(tally->second.device_from, json(std::move(records)));
}

}  // namespace zarvo::tower_dump
