#pragma once
// Tower-dump stores for the tests: made from the back end's schema, or with
// the same tables and columns but no column types, for the fixtures that
// store values of the wrong kind (a typed column would convert them).
#include <filesystem>
#include <string>

#include "stores/test_support.hpp"

namespace zarvo::tower_dump::testing {

namespace fs = std::filesystem;
using stores::testing::exec;

inline constexpr const char* kUntypedTables =
    "CREATE TABLE files (id, name);"
    "CREATE TABLE records (id, section_id, file_id, device, device_from, kind, carrier, event, direction, number, "
    "imsi, imei, associate, at_utc, start_utc, end_utc, duration_s, est_lat, est_lon, est_m, est_conf, flags, "
    "detail, line);"
    "CREATE TABLE uses (record_id, ord, cell, tech, distance_m, ta_step, from_site);";

// A new store of the schema at a fresh path; the connection writes it.
inline stores::sqlite::Connection schema_store(const fs::path& path) {
  return stores::testing::create_store(path, "tower_dump");
}

inline stores::sqlite::Connection untyped_store(const fs::path& path) {
  auto db = stores::testing::open_store(path);
  exec(db, kUntypedTables);
  return db;
}

}  // namespace zarvo::tower_dump::testing
