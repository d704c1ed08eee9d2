/*
 * Turns a cell-site placement into canonical text and a 64-bit hash, and rewrites databases whose
 * hashes follow another rule. The rewrite rebuilds a stored row as a CellSite, so old rows pass
 * through the same placement_text and fnv1a_64 as new ones. It reads places in carrier and cell
 * order, gathers one cell at a time, merges rows whose new hashes agree and writes back what
 * changed. A change to the text form needs a new kHashRule, or databases already marked current
 * keep their old hashes.
 */
#include "cellular/cell_site_db/placement.hpp"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "cellular/cell_site_db/bitsets.hpp"
#include "cellular/cell_site_db/stored_paths.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::cell_site_db {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::uint64_t kProgressEvery = 500'000;

// Correctly rounded fixed notation. std::to_chars never follows the locale,
// unlike printf, whose decimal point follows the one GTK sets.
void append_fixed(std::string& out, double value, int decimals) {
  // Room for the longest fixed double: the largest has 309 digits before the point, and a sign,
  // the point and six decimals bring it to 317.
  std::array<char, 400> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (error == std::errc()) out.append(buffer.data(), end);
}

// An absent value adds nothing, so its field stays empty and differs from a real zero, written
// "0.0".
void append_optional_fixed(std::string& out, const std::optional<double>& value) {
  if (value) append_fixed(out, *value, 1);
}

// One row of the cell being gathered, with the hash found in it and the hash computed from its
// columns. It owns its list bits, because the read moves on to further rows before the group is
// merged.
struct GroupEntry {
  std::int64_t id = 0;
  std::int64_t stored_h = 0;
  std::int64_t new_h = 0;
  Bytes lists;
};

struct KeptPlace {
  GroupEntry entry;
  // Set when the row must be written back: its hash differs, or it took over the lists of a
  // duplicate.
  bool changed = false;
};

struct MergeStatements {
  sql::Statement& update;
  sql::Statement& remove;
};

// Folds rows of one cell that share new_h into the first of them, which is the lowest id because
// the caller reads in id order. If rows 1 and 2 agree, row 1 ends with the lists of both, row 2 is
// deleted and merged grows by one. Entries are moved out of the group, so the caller clears it
// before reuse. An empty group does nothing.
Outcome<> merge_duplicate_places(std::vector<GroupEntry>& group, MergeStatements statements, std::uint64_t& merged) {
  std::vector<KeptPlace> kept;
  for (auto& entry : group) {
    auto same =
        std::find_if(kept.begin(), kept.end(), [&](const KeptPlace& k) { return k.entry.new_h == entry.new_h; });
    if (same == kept.end()) {
      const bool changed = entry.new_h != entry.stored_h;
      kept.push_back({std::move(entry), changed});
      continue;
    }
    set_bit_in_buffer(same->entry.lists, entry.lists);
    same->changed = true;
    if (auto done = statements.remove.bind_all({entry.id}); !done) return sql_failure(done.error());
    if (auto done = statements.remove.run(); !done) return sql_failure(done.error());
    ++merged;
  }
  // Written after the whole group is folded, so a row that absorbs several duplicates is updated
  // once, with its final lists.
  for (const auto& place : kept) {
    if (!place.changed) continue;
    auto& update = statements.update;
    auto done = update.bind(1, place.entry.id);
    if (done) done = update.bind(2, place.entry.new_h);
    if (done) done = update.bind_blob(3, place.entry.lists);
    if (done) done = update.run();
    if (!done) return sql_failure(done.error());
  }
  return {};
}

// The stored row as the placement it was made from.
sql::Result<cellular::CellSite> stored_placement(const sql::Statement& row) {
  // The column numbers follow the SELECT in rehash_places, so both must change together. The cell
  // stays empty here, since placement_text leaves it out.
  cellular::CellSite place;
  auto tech = row.text_view(3);
  if (!tech) return std::unexpected(tech.error());
  // The canonical form goes into the hash only; the tech column keeps its stored spelling, as the
  // update writes just h and lists.
  place.tech = canonical_tech(*tech);
  for (auto [column, into] : {std::pair{4, &place.latitude}, std::pair{5, &place.longitude}}) {
    auto value = row.number(column);
    if (!value) return std::unexpected(value.error());
    *into = *value;
  }
  for (auto [column, into] : {std::pair{6, &place.azimuth}, std::pair{7, &place.beamwidth}}) {
    if (row.column_is_null(column)) continue;
    auto value = row.number(column);
    if (!value) return std::unexpected(value.error());
    *into = *value;
  }
  for (auto [column, into] : {std::pair{8, &place.site_id}, std::pair{9, &place.site_name},
                              std::pair{10, &place.address}, std::pair{11, &place.sector}}) {
    auto text = row.text(column);
    if (!text) return std::unexpected(text.error());
    *into = std::move(*text);
  }
  return place;
}

// A missing row and a NULL value both count as another rule.
Outcome<bool> hash_rule_is_current(sql::Connection& db) {
  auto rule = db.prepare("SELECT value FROM meta WHERE key = 'hash'");
  if (!rule) return sql_failure(rule.error());
  auto row = rule->step();
  if (!row) return sql_failure(row.error());
  return *row && !rule->column_is_null(0) && rule->column_text(0) == kHashRule;
}

// The ordered read of every place would otherwise be sorted wholly in memory
// under temp_store=MEMORY; for the pass the sorter may spill to a file once
// it fills the page cache. Changing the setting drops the connection's
// temporary tables, so a connection that holds any keeps its setting.
class SortOnDisk {
 public:
  explicit SortOnDisk(sql::Connection& db) : db_(db) {
    const auto temporary = db_.query_int64("SELECT count(*) FROM sqlite_temp_master");
    switched_ = temporary && *temporary == 0 && db_.execute("PRAGMA temp_store=FILE;").has_value();
  }
  ~SortOnDisk() {
    if (switched_) (void)db_.execute("PRAGMA temp_store=MEMORY;");
  }
  SortOnDisk(const SortOnDisk&) = delete;
  SortOnDisk& operator=(const SortOnDisk&) = delete;

 private:
  sql::Connection& db_;
  bool switched_ = false;
};

Outcome<std::uint64_t> rehash_places(sql::Connection& db, const UpToDateProgress& progress) {
  auto transaction = sql::Transaction::begin(db);
  if (!transaction) return sql_failure(transaction.error());
  // The unique key would reject passing states: if row 1 moves to hash 5 while row 2 still stores
  // 5, the update fails, even though row 2 is itself about to move to 9.
  if (auto dropped = db.execute("DROP INDEX IF EXISTS cells_key;"); !dropped) return sql_failure(dropped.error());
  auto read = db.prepare(
      "SELECT id, carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector, h, lists "
      "FROM cells ORDER BY carrier, cell, id");
  if (!read) return sql_failure(read.error());
  auto update = db.prepare("UPDATE cells SET h = ?2, lists = ?3 WHERE id = ?1");
  if (!update) return sql_failure(update.error());
  auto remove = db.prepare("DELETE FROM cells WHERE id = ?1");
  if (!remove) return sql_failure(remove.error());
  const MergeStatements statements{*update, *remove};

  std::uint64_t merged = 0;
  std::uint64_t places = 0;
  std::vector<GroupEntry> group;
  std::string carrier;
  std::string cell;
  while (true) {
    auto more = read->step();
    if (!more) return sql_failure(more.error());
    if (!*more) break;
    const auto& r = *read;
    auto row_carrier = r.text_view(1);
    if (!row_carrier) return sql_failure(row_carrier.error());
    auto row_cell = r.text_view(2);
    if (!row_cell) return sql_failure(row_cell.error());
    // A new carrier or cell closes the group before it. On the first row the group is empty and
    // the merge does nothing.
    if (group.empty() || *row_carrier != carrier || *row_cell != cell) {
      if (auto done = merge_duplicate_places(group, statements, merged); !done) return std::unexpected(done.error());
      group.clear();
      carrier = *row_carrier;
      cell = *row_cell;
    }
    auto place = stored_placement(r);
    if (!place) return sql_failure(place.error());
    auto h = r.integer(12);
    if (!h) return sql_failure(h.error());
    const auto lists = r.column_blob(13);
    group.push_back({.id = r.column_int64(0),
                     .stored_h = *h,
                     .new_h = stored_hash(placement_hash(*place)),
                     .lists = Bytes(lists.begin(), lists.end())});
    if (++places % kProgressEvery == 0 && progress) progress(places);
  }
  // A group is merged when the next one begins, so the last is still waiting here.
  if (auto done = merge_duplicate_places(group, statements, merged); !done) return std::unexpected(done.error());
  read = {};
  // One row per carrier, cell and hash is left by now, so the unique index can be built again.
  if (auto built = db.execute("CREATE UNIQUE INDEX IF NOT EXISTS cells_key ON cells(carrier, cell, h);"); !built)
    return sql_failure(built.error());
  // Written in the same transaction as the hashes, so the marker and the hashes it vouches for are
  // committed together.
  auto mark = db.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES ('hash', ?1)");
  if (!mark) return sql_failure(mark.error());
  if (auto done = mark->bind(1, std::string_view(kHashRule)); !done) return sql_failure(done.error());
  if (auto done = mark->run(); !done) return sql_failure(done.error());
  if (auto committed = transaction->commit(); !committed) return sql_failure(committed.error());
  return merged;
}

}  // namespace

// Works on text, not numbers, so a long run of digits cannot overflow. A run of zeros keeps one:
// "000" becomes "0".
std::string normalise_digit_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    out += strip_leading_zeros(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// Bars are written around empty fields too, so an azimuth without a beamwidth differs from a
// beamwidth without an azimuth. The site name goes in untouched: "Main St 01" and "Main St 1" stay
// apart, while the addresses "0045 Elm St" and "45 Elm St" agree. The cell is left out because the
// key index holds it beside the hash.
std::string placement_text(const cellular::CellSite& site) {
  std::string text = site.tech;
  text += '|';
  append_fixed(text, site.latitude, 6);
  text += '|';
  append_fixed(text, site.longitude, 6);
  text += '|';
  append_optional_fixed(text, site.azimuth);
  text += '|';
  append_optional_fixed(text, site.beamwidth);
  text += '|';
  text += normalise_digit_runs(site.site_id);
  text += '|';
  text += site.site_name;
  text += '|';
  text += normalise_digit_runs(site.address);
  text += '|';
  text += normalise_digit_runs(site.sector);
  return text;
}

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const char c : bytes) {
    // Where char is signed, byte 0xE9 would widen to 0xFFFFFFFFFFFFFFE9 without the cast and
    // disturb the upper bits. The multiplication below wraps modulo 2^64.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

std::uint64_t placement_hash(const cellular::CellSite& site) { return fnv1a_64(placement_text(site)); }

UpToDateProgress up_to_date_progress(std::function<void(const StageProgress&)> job_progress) {
  return [job_progress = std::move(job_progress)](std::uint64_t places) {
    StageProgress stage;
    stage.stage = "Updating the database";
    stage.rows = places;
    job_progress(stage);
  };
}

Outcome<std::uint64_t> bring_cell_site_db_up_to_date(sql::Connection& db, const UpToDateProgress& progress) {
  // Runs on every call, before the rule is looked at and outside the rehash transaction, so a
  // relocation stays even when the rehash fails.
  if (auto relocated = relocate_stored_paths(db); !relocated) return std::unexpected(std::move(relocated.error()));
  auto current = hash_rule_is_current(db);
  if (!current) return std::unexpected(std::move(current.error()));
  if (*current) return 0;
  // Made before the transaction begins and destroyed after it ends, since SQLite can refuse to
  // change temp_store inside one.
  const SortOnDisk sort_on_disk(db);
  return rehash_places(db, progress);
}

}  // namespace zarvo::cell_site_db
