/*
 * Composes the SQL of the place query, opens the store, and turns the rows of one record into a
 * JSON object. Two tables pair a member name with a typed reader, and an entry's position is the
 * column it reads, so the tables and the SELECT lists in the header have to change together. A
 * full record takes the record statement first, then the uses statement for the same id. The first
 * failed bind, step or conversion ends the read with the database layer's text, and no half-built
 * object is returned.
 */
#include "cellular/tower_dump/store.hpp"

#include <span>

#include <fmt/format.h>

namespace zarvo::tower_dump {

namespace {

using Member = std::expected<json, std::string>;

Member text_member(const sqlite::Statement& row, int i) {
  auto value = row.text(i);
  if (!value) return std::unexpected(std::move(value.error().message));
  return json(std::move(*value));
}

// NULL is tested before the typed read, so an absent value becomes JSON null instead of reaching
// text_member.
Member text_or_null(const sqlite::Statement& row, int i) {
  return row.column_is_null(i) ? Member(json(nullptr)) : text_member(row, i);
}

Member integer_or_null(const sqlite::Statement& row, int i) {
  if (row.column_is_null(i)) return json(nullptr);
  auto value = row.integer(i);
  if (!value) return std::unexpected(std::move(value.error().message));
  return json(*value);
}

// A real such as 12.0 is accepted here but refused by integer_or_null, so est_m may hold one and
// duration_s may not.
Member number_or_null(const sqlite::Statement& row, int i) {
  if (row.column_is_null(i)) return json(nullptr);
  auto value = row.number(i);
  if (!value) return std::unexpected(std::move(value.error().message));
  return json(*value);
}

using ColumnReader = Member (*)(const sqlite::Statement&, int);

struct Column {
  const char* member;
  ColumnReader read;
};

// The members of a full record in the order of kFullRecordSql's columns.
constexpr Column kRecordColumns[] = {
    {"kind", text_member},       {"carrier", text_member},    {"event", text_or_null},
    {"direction", text_member},  {"number", text_member},     {"imsi", text_member},
    {"imei", text_member},       {"associate", text_member},  {"at_utc", text_or_null},
    {"start_utc", text_or_null}, {"end_utc", text_or_null},   {"duration_s", integer_or_null},
    {"est_lat", number_or_null}, {"est_lon", number_or_null}, {"est_m", number_or_null},
    {"est_conf", text_or_null},  {"flags", text_member},      {"detail", text_or_null},
    {"file", text_member},       {"line", integer_or_null},
};

// The same for kRecordUsesSql, "from_site" apart.
constexpr Column kUseColumns[] = {
    {"cell", text_member}, {"tech", text_member}, {"distance_m", number_or_null}, {"ta_step", integer_or_null}};
// Zero-based: from_site comes right after the four columns of kUseColumns. It is read apart
// because it becomes a boolean, and a column added ahead of it moves this number.
constexpr int kFromSiteColumn = 4;

// Column i is read with entry i, so a row may have more columns after the last entry, but none can
// be skipped between entries. A failure leaves `into` partly filled; both callers then return the
// error and drop the object.
std::expected<void, std::string> read_columns(const sqlite::Statement& row, std::span<const Column> columns,
                                              json& into) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto value = columns[i].read(row, static_cast<int>(i));
    if (!value) return std::unexpected(std::move(value.error()));
    into[columns[i].member] = std::move(*value);
  }
  return {};
}

}  // namespace

// The LEFT JOIN keeps a record without cells as one row whose u.cell is NULL. A record with a NULL
// at_utc drops out, since neither time comparison holds for it. Only placeholders go into the
// text, so values have to be bound in the order the clauses are appended: two sections with
// one_device give 2 + 2 + 1 = 5 parameters.
std::string place_records_sql(std::size_t sections, bool one_device, bool query_digits) {
  std::string sql =
      "SELECT r.id, r.device, COALESCE(r.device_from, ''), r.kind, r.carrier, r.at_utc, r.est_lat, r.est_lon, "
      "COALESCE(r.est_m, 0), u.cell, COALESCE(u.tech, ''), u.distance_m, COALESCE(r.est_conf, '') FROM records r "
      "LEFT JOIN uses u ON u.record_id = r.id WHERE r.section_id IN (";
  for (std::size_t i = 0; i < sections; ++i) sql += i == 0 ? "?" : ",?";
  sql += ") AND r.at_utc >= ? AND r.at_utc <= ? AND r.device IS NOT NULL";
  if (one_device) sql += " AND r.device = ?";
  if (query_digits) sql += " AND (r.device LIKE ? OR r.imsi LIKE ? OR r.imei LIKE ? OR r.associate LIKE ?)";
  // Ordering by record id first keeps the joined rows of one record together.
  sql += " ORDER BY r.id, u.ord";
  return sql;
}

std::expected<sqlite::Connection, std::string> open_tower_dump_store(const std::string& path) {
  auto db = sqlite::Connection::open(path, sqlite::kReadOnly | sqlite::kNoMutex);
  if (db) return std::move(*db);
  // Only the message is moved out; the code is still read below. Its low byte is the primary
  // result code, so an extended code such as 526 (0x20E) also compares equal to SQLITE_CANTOPEN,
  // 14.
  std::string cause = std::move(db.error().message);
  // SQLite's own text for a file it cannot open does not say which file.
  if ((db.error().code & 0xff) == SQLITE_CANTOPEN) cause = fmt::format("{}: {}", cause, path);
  return std::unexpected(fmt::format("The tower dump records could not be opened: {}", cause));
}

std::expected<json, std::string> FullRecordReader::read_full_record(std::int64_t id, std::string_view location,
                                                                    std::string_view how) {
  auto record = statements_.get(kFullRecordSql);
  if (!record) return std::unexpected(std::move(record.error().message));
  auto uses = statements_.get(kRecordUsesSql);
  if (!uses) return std::unexpected(std::move(uses.error().message));

  json object = {{"id", id}, {"location", location}, {"how", how}};
  {
    sqlite::Statement& row = **record;
    if (auto bound = row.bind(1, id); !bound) return std::unexpected(std::move(bound.error().message));
    auto found = row.step();
    if (!found) return std::unexpected(std::move(found.error().message));
    // The join with files is an inner one, so a record whose file row is missing ends here as
    // well.
    if (!*found) return std::unexpected(std::string(sqlite::kNoRowText));
    if (auto read = read_columns(row, kRecordColumns, object); !read) return std::unexpected(std::move(read.error()));
  }

  sqlite::Statement& cells = **uses;
  if (auto bound = cells.bind(1, id); !bound) return std::unexpected(std::move(bound.error().message));
  json list = json::array();
  for (;;) {
    auto more = cells.step();
    if (!more) return std::unexpected(std::move(more.error().message));
    // A record without cells stops at the first step and gets an empty "uses" array, not null.
    if (!*more) break;
    json use = json::object();
    if (auto read = read_columns(cells, kUseColumns, use); !read) return std::unexpected(std::move(read.error()));
    auto from_site = cells.integer(kFromSiteColumn);
    if (!from_site) return std::unexpected(std::move(from_site.error().message));
    // Only exactly 1 counts as true; 0, 2 and -1 all give false.
    use["from_site"] = *from_site == 1;
    list.push_back(std::move(use));
  }
  object["uses"] = std::move(list);
  return object;
}

}  // namespace zarvo::tower_dump
