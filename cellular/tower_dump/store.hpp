#pragma once
// A tower-dump store as this program reads it. The back end writes the store
// (backend/schema/tower_dump.sql); the program only ever opens it read-only
// and runs the statements below, exactly as written, on it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "stores/sqlite/connection.hpp"
#include "stores/sqlite/statement_cache.hpp"

namespace zarvo::tower_dump {

namespace sqlite = stores::sqlite;

// A device's records in time order: id, section id, how the device was found.
inline constexpr std::string_view kDeviceRecordsSql =
    "SELECT id, section_id, COALESCE(device_from, '') FROM records WHERE device = ? ORDER BY at_utc, id";
// One record with the name of its file.
inline constexpr std::string_view kFullRecordSql =
    "SELECT r.kind, r.carrier, r.event, COALESCE(r.direction, ''), COALESCE(r.number, ''), COALESCE(r.imsi, ''), "
    "COALESCE(r.imei, ''), COALESCE(r.associate, ''), r.at_utc, r.start_utc, r.end_utc, r.duration_s, r.est_lat, "
    "r.est_lon, r.est_m, r.est_conf, COALESCE(r.flags, ''), r.detail, f.name, r.line FROM records r JOIN files f ON "
    "f.id = r.file_id WHERE r.id = ?";
// The cells one record used, in order.
inline constexpr std::string_view kRecordUsesSql =
    "SELECT cell, COALESCE(tech, ''), distance_m, ta_step, from_site FROM uses WHERE record_id = ? ORDER BY ord";
// A device's detail objects.
inline constexpr std::string_view kDeviceDetailsSql =
    "SELECT detail FROM records WHERE device = ? AND detail IS NOT NULL";
// A device's IMSIs, each once, in byte order; none of the texts that mean
// "no IMSI".
inline constexpr std::string_view kDeviceImsisSql =
    "SELECT DISTINCT imsi FROM records WHERE device = ? AND imsi IS NOT NULL AND imsi <> '' AND imsi <> '-1' "
    "ORDER BY imsi";
// Whether a device has a record whose IMSI or IMEI holds the digits
// (bound twice, as "%digits%").
inline constexpr std::string_view kDeviceMatchSql =
    "SELECT 1 FROM records WHERE device = ? AND (imsi LIKE ? OR imei LIKE ?) LIMIT 1";
// The carrier, radius and confidence of each located record with a row id
// from ?1 to ?2.
inline constexpr std::string_view kLocatedRecordsSql =
    "SELECT carrier, COALESCE(est_m, 0), COALESCE(est_conf, '') FROM records WHERE est_lat IS NOT NULL "
    "AND est_lon IS NOT NULL AND rowid BETWEEN ?1 AND ?2";

// The records of one place joined with their cells, a record's cells in
// consecutive rows: parameters the `sections` section ids, the window's start
// and end, then the device key when `one_device`, then "%digits%" four times
// when `query_digits`.
std::string place_records_sql(std::size_t sections, bool one_device, bool query_digits);

// Opens the existing store read-only, without creating it and without the
// connection's own mutex (one thread uses it); the connection waits out a
// writer's lock for up to 5,000 ms. The caller keeps it for one action.
// Failure: "The tower dump records could not be opened: {}".
std::expected<sqlite::Connection, std::string> open_tower_dump_store(const std::string& path);

// Builds the full record objects of one connection's records, through the
// connection's statement cache, so that the two statements it runs per
// record are prepared once.
class FullRecordReader {
 public:
  explicit FullRecordReader(sqlite::StatementCache& statements) : statements_(statements) {}

  // The record `id` as its full record object, with "location" and "how" as
  // given; the database layer's text when a value is of the wrong kind or
  // the record (or its file row) is not there.
  std::expected<json, std::string> read_full_record(std::int64_t id, std::string_view location, std::string_view how);

 private:
  sqlite::StatementCache& statements_;
};

}  // namespace zarvo::tower_dump
