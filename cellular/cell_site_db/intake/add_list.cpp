/*
 * Adds a cell site list to the database, or reads a held but incomplete one again. The given files
 * are expanded, copies among them are dropped, and the kept ones are hashed into a fingerprint
 * that tells whether the list is already there. Then one transaction covers the rest: each file's
 * rows are read through a row store, the staged cells are merged into the shared cells table and
 * marked with the list's id, and the row sources are packed. Totals gathered file by file feed the
 * progress reports, the result and the saved note.
 */
#include "cellular/cell_site_db/intake/add_list.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/intake/expand_list_file.hpp"
#include "cellular/cell_site_db/intake/list_dates.hpp"
#include "cellular/cell_site_db/intake/list_fingerprints.hpp"
#include "cellular/cell_site_db/intake/list_row_store.hpp"
#include "cellular/cell_site_db/intake/pack_row_blocks.hpp"
#include "cellular/cell_site_db/intake/read_list_file.hpp"
#include "cellular/cell_site_db/packed_values.hpp"
#include "cellular/cell_site_db/placement.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/civil.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::cell_site_db {

namespace {

// A file that is not inside an archive has no members and gives empty text. The add stores that
// text as `member` and later looks the file up by the same text, so both uses need the same
// separator.
std::string joined_members(const ListFileRef& file, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < file.members.size(); ++i) {
    if (i > 0) out += separator;
    out += file.members[i];
  }
  return out;
}

// The position of a list file among all of the add's files, as the copy
// rules hand ids back.
std::optional<std::size_t> file_position(std::string_view id, std::size_t count) {
  // The sign is checked before the cast, as a negative number would turn into a huge unsigned one.
  // With a count of 3, "0" to "2" are positions, while "3", "-1" and "x" give nothing.
  const auto number = parse_decimal_int64(id);
  if (!number || *number < 0 || static_cast<std::uint64_t>(*number) >= count) return std::nullopt;
  return static_cast<std::size_t>(*number);
}

// Values bind by position, the first to ?1. The statement runs only if binding succeeded, and a
// failure of either step comes back as the same kind of error.
Outcome<> run_bound(sql::StatementCache& cache, std::string_view text, std::initializer_list<sql::Value> values) {
  auto statement = cache.get(text);
  if (!statement) return sql_failure(statement.error());
  auto done = (*statement)->bind_all(values);
  if (done) done = (*statement)->run();
  if (!done) return sql_failure(done.error());
  return {};
}

// The add's running totals over its files.
struct AddTotals {
  std::uint64_t rows = 0;
  // Sums the files' `new_cells`, not their rows. The running value is handed to the next file's
  // row store as `cells_before`.
  std::uint64_t cells = 0;
  std::uint64_t skipped_rows = 0;
  std::uint64_t comma_rows = 0;
  std::uint64_t moved_cells = 0;
  std::vector<std::string> moved_named;
  // Not touched by `add`: it moves on only after a file has been read to its end, so a file's
  // progress starts from the bytes of the files before it.
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  TextTally techs;
  TextTally network_codes;
  TextTally list_dates;

  void add(const ListRowCounts& file) {
    rows += file.rows;
    cells += file.new_cells;
    skipped_rows += file.skipped_rows;
    comma_rows += file.comma_rows;
    moved_cells += file.moved_cells;
    // The names stop at `kMovedCellsNamed` while `moved_cells` goes on counting, so the note can
    // tell that some were left out.
    for (const auto& cell : file.moved_named)
      if (moved_named.size() < kMovedCellsNamed) moved_named.push_back(cell);
    for (const auto& [text, count] : file.techs) add_to_tally(techs, text, count);
    for (const auto& [text, count] : file.network_codes) add_to_tally(network_codes, text, count);
    for (const auto& [text, count] : file.list_dates) add_to_tally(list_dates, text, count);
  }

  StageProgress stage(std::string_view name, const std::string& label) const {
    return {.stage = std::string(name),
            .list = label,
            .file = {},
            .rows = rows,
            .cells = cells,
            .bytes_done = bytes_done,
            .bytes_total = bytes_total};
  }
};

// The sentence naming the cells listed again at another place; empty when none is.
std::string moved_cells_note(const AddTotals& totals) {
  if (totals.moved_cells == 0) return {};
  // With 7 moved cells and 5 names kept, the brackets end in ", ..."; with 2 and 2 they hold just
  // the names.
  return fmt::format("{} {} listed again at another place; the first place of each is kept ({}{}).", totals.moved_cells,
                     totals.moved_cells == 1 ? "cell is" : "cells are", fmt::join(totals.moved_named, ", "),
                     totals.moved_cells > totals.moved_named.size() ? ", ..." : "");
}

// The notes a saved list keeps: rows read with commas put back, cells listed
// again at another place, and cells whose network code is another carrier's.
std::string list_note(const AddTotals& totals, std::string_view carrier) {
  std::vector<std::string> lines;
  if (totals.comma_rows > 0)
    lines.push_back(fmt::format("{} rows had an unquoted comma in a name or address and were read with it put back.",
                                totals.comma_rows));
  if (auto moved = moved_cells_note(totals); !moved.empty()) lines.push_back(std::move(moved));
  // Only the most frequent code is judged, so a few cells with another carrier's code add no line.
  // An empty tally yields the end iterator, and a code without a known owner is passed over.
  const auto most = std::ranges::max_element(totals.network_codes, {}, [](const auto& entry) { return entry.second; });
  if (most != totals.network_codes.end()) {
    const auto owner = carrier_of_plmn(most->first);
    if (owner && *owner != carrier)
      lines.push_back(fmt::format("The cells' network code ({}) is {}'s, not {}'s.", most->first, *owner, carrier));
  }
  return fmt::format("{}", fmt::join(lines, " "));
}

std::string techs_text(const TextTally& techs) {
  // Starting from an object keeps an empty tally an empty object instead of null.
  json object = json::object();
  for (const auto& [tech, count] : techs) object[tech] = count;
  return json_text(object);
}

// A held list that is not complete is not refused as a duplicate: the add reads its files again
// under the same id.
struct HeldList {
  std::int64_t id = 0;
  bool complete = false;  // its other columns and row sources are stored
};

Outcome<std::optional<HeldList>> find_held_list(sql::Connection& db, sql::StatementCache& cache, const ListSpec& spec,
                                                const std::string& fingerprint) {
  auto lookup = cache.get("SELECT id FROM lists WHERE carrier = ?1 AND as_of = ?2 AND fingerprint = ?3");
  if (!lookup) return sql_failure(lookup.error());
  sql::Statement& statement = **lookup;
  if (auto bound = statement.bind_all(
          {std::string_view(spec.carrier), std::string_view(spec.as_of), std::string_view(fingerprint)});
      !bound)
    return sql_failure(bound.error());
  auto found = statement.step();
  if (!found) return sql_failure(found.error());
  if (!*found) return std::optional<HeldList>{};
  // The id is taken before the reset, because the row's columns can no longer be read after it.
  // The reset also ends the read, so the cached statement does not stay open while the later
  // queries run.
  HeldList held{.id = statement.column_int64(0)};
  statement.reset();
  auto details = list_has_other_columns(db, held.id);
  if (!details) return std::unexpected(std::move(details.error()));
  // Row sources are looked at only when the other columns are there; otherwise `complete` stays
  // false, which is enough to have the files read again.
  if (*details) {
    auto sources = ensure_row_source_tables(db, held.id);
    if (!sources) return std::unexpected(std::move(sources.error()));
    held.complete = *sources;
  }
  return held;
}

// Called inside the add's transaction, so a rollback also takes back the tables made here. The
// first batch that fails ends the loop.
Outcome<> create_intake_tables(sql::Connection& db) {
  for (auto batch : {detail_tables_schema, provenance_tables_schema, later_tables_schema})
    if (auto made = batch(db); !made) return std::unexpected(cell_site_db_setup_error(made.error()));
  return {};
}

json skipped_json(const std::vector<Skipped>& skipped) {
  json out = json::array();
  for (const auto& file : skipped) out.push_back(to_json(file));
  return out;
}

}  // namespace

json to_json(const ListAddResult& result) {
  return {{"id", result.id},
          {"already", result.already},
          {"cancelled", result.cancelled},
          {"rows", result.rows},
          {"cells", result.cells},
          {"skipped_rows", result.skipped_rows},
          {"moved_cells", result.moved_cells},
          {"moved_cells_named", result.moved_cells_named},
          {"new_places", result.new_places},
          {"list_date", result.list_date},
          {"date_differs", result.date_differs},
          {"note", result.note},
          {"files_skipped", skipped_json(result.files_skipped)}};
}

Outcome<bool> list_has_other_columns(sql::Connection& db, std::int64_t list_id) {
  auto exists = has_cell_details_table(db);
  // Passes on both an error and a plain false: without the details table no list can have other
  // columns, and the query below would fail on the missing table.
  if (!exists || !*exists) return exists;
  auto statement = db.prepare("SELECT count(*) FROM detail_lists WHERE list_id = ?1");
  if (!statement) return sql_failure(statement.error());
  if (auto bound = statement->bind_all({list_id}); !bound) return sql_failure(bound.error());
  auto count = statement->single_int64();
  if (!count) return sql_failure(count.error());
  return *count > 0;
}

// Looks for the file by content hash and member, not by path, so a file that was renamed since is
// still found. If a list holds the same pair twice, the lowest rowid wins. No match is not an
// error but an empty value.
Outcome<std::optional<std::int64_t>> find_held_list_file(sql::StatementCache& cache, std::int64_t list_id,
                                                         std::string_view sha256, std::string_view member) {
  auto lookup = cache.get(
      "SELECT rowid FROM list_files WHERE list_id = ?1 AND sha256 = ?2 AND member = ?3 ORDER BY rowid LIMIT 1");
  if (!lookup) return sql_failure(lookup.error());
  sql::Statement& statement = **lookup;
  if (auto bound = statement.bind_all({list_id, sha256, member}); !bound) return sql_failure(bound.error());
  auto found = statement.step();
  if (!found) return sql_failure(found.error());
  if (!*found) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(statement.column_int64(0));
}

// Members run from the outermost archive inwards: "a.zip" with members "b.zip" and "cells.csv"
// shows as "a.zip > b.zip > cells.csv".
std::string list_file_display_name(const ListFileRef& file) {
  if (file.members.empty()) return file.path;
  return fmt::format("{} > {}", file.path, joined_members(file, " > "));
}

// The innermost member gives the name, cut after its last separator of either kind: the member
// "2024/June.csv" gives "June.csv". The file's kind and the date in its name are both taken from
// this result.
std::string list_file_name(const ListFileRef& file) {
  const std::string_view name = file.members.empty() ? std::string_view(file.path) : file.members.back();
  const std::size_t separator = name.find_last_of("/\\");
  return std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
}

// Each candidate's id is its index in `files`, written as text. `skipped_list_files` and
// `kept_list_files` turn the ids back into positions, so they must be given the same vector in the
// same order.
ListCopies list_file_copies(const std::vector<ListFileRef>& files) {
  std::vector<CopyCandidate> candidates;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string name = list_file_name(files[i]);
    const std::uint64_t rank = list_file_kind_rank(list_path_extension(name));
    candidates.push_back(
        {.id = std::to_string(i), .name = std::move(name), .rank = rank, .depth = files[i].members.size()});
  }
  return describe_list_copy(std::move(candidates));
}

// Ids that are no position in `files` are passed over. The order is that of `dropped`, not that of
// the files.
std::vector<Skipped> skipped_list_files(const std::vector<DroppedListFile>& dropped,
                                        const std::vector<ListFileRef>& files) {
  std::vector<Skipped> skipped;
  for (const auto& file : dropped)
    if (const auto at = file_position(file.id, files.size()))
      skipped.push_back({.path = list_file_display_name(files[*at]), .reason = file.reason});
  return skipped;
}

// The order of `kept` becomes the order in which the add reads the files and inserts their rows.
std::vector<ListFileRef> kept_list_files(const std::vector<std::string>& kept, const std::vector<ListFileRef>& files) {
  std::vector<ListFileRef> out;
  for (const auto& id : kept)
    if (const auto at = file_position(id, files.size())) out.push_back(files[*at]);
  return out;
}

// Returns early with `already` set, the id and the skipped files when the list is held complete,
// and with `cancelled` set when reading the rows was cancelled. Other failures come back as text.
// Of these outcomes, only running to the end reaches the commit.
Outcome<ListAddResult> add_cell_site_list(sql::Connection& db, const std::string& folder, const ListSpec& spec,
                                          const std::atomic<bool>& cancel, const StageReporter& report) {
  if (!is_valid_as_of(spec.as_of))
    return std::unexpected(
        fmt::format("The list's date must be a month (2026-06) or a day (2026-06-17), not \"{}\".", spec.as_of));
  if (text::trim_unicode_whitespace(spec.carrier).empty())
    return std::unexpected(std::string("Choose the list's carrier."));
  std::string label(text::trim_unicode_whitespace(spec.label));
  // A blank label falls back to the date as given, so progress reports and the saved list have a
  // name to show.
  if (label.empty()) label = spec.as_of;
  StageProgress progress{.stage = "Checking the files", .list = label, .file = {}};

  // Must come before the held list is looked up, since that query needs the current tables. It
  // runs ahead of the transaction opened below and reports its own progress, counted in places.
  const auto up_to_date = bring_cell_site_db_up_to_date(db, [&](std::uint64_t places) {
    report({.stage = "Updating the database", .list = label, .file = {}, .rows = places});
  });
  if (!up_to_date) return std::unexpected(std::move(up_to_date.error()));

  std::vector<ListFileRef> files;
  for (const auto& path : spec.files) {
    progress.file = path;
    report(progress);
    auto expanded = expand_list_file(path);
    // One file that cannot be expanded ends the whole add; it is not listed among the skipped
    // files.
    if (!expanded) return std::unexpected(std::move(expanded.error()));
    std::ranges::move(*expanded, std::back_inserter(files));
  }
  progress.file.clear();

  // Copies are judged over the files of all given paths together, so one inside an archive can be
  // matched with one given directly.
  const ListCopies copies = list_file_copies(files);
  ListAddResult result;
  result.files_skipped = skipped_list_files(copies.dropped, files);
  const std::vector<ListFileRef> kept = kept_list_files(copies.kept, files);
  if (kept.empty()) return std::unexpected(std::string("None of the files is a cell site list Zarvo reads."));

  auto fingerprints = fingerprint_kept_files(kept, cancel, report, progress);
  if (!fingerprints) return std::unexpected(std::move(fingerprints.error()));
  // Made from the kept files only. The lookup below also compares carrier and date, so the same
  // files added for 2024-06 and again for 2024-07 are two lists.
  const std::string fingerprint = list_fingerprint(kept, *fingerprints);

  sql::StatementCache cache(db);
  auto held = find_held_list(db, cache, spec, fingerprint);
  if (!held) return std::unexpected(std::move(held.error()));
  // Returns before any original is copied or the transaction is opened, so adding the same list
  // twice stores nothing twice.
  if (*held && (*held)->complete) {
    result.id = (*held)->id;
    result.already = true;
    return result;
  }
  // From here there are two paths: a new list gets its own rows in `lists`, `list_files` and
  // `cells`, while a held one keeps them and only gains what was not stored with it.
  const bool is_new = !*held;

  std::map<std::string, std::string, std::less<>> original_copies;
  // Copying comes before the transaction, so a failed copy ends the add before a list row is
  // written. A list read again gets no new copies.
  if (is_new && spec.copy_originals) {
    auto copied = copy_list_originals(
        {.folder = folder, .carrier = spec.carrier, .as_of = spec.as_of, .label = label, .fingerprint = fingerprint},
        *fingerprints, report, progress);
    if (!copied) return std::unexpected(std::move(copied.error()));
    original_copies = std::move(*copied);
  }

  auto transaction = sql::Transaction::begin(db);
  if (!transaction) return sql_failure(transaction.error());
  if (auto made = create_intake_tables(db); !made) return std::unexpected(std::move(made.error()));
  auto dictionaries = load_compression_dictionaries(db);
  if (!dictionaries) return std::unexpected(std::move(dictionaries.error()));
  // A temporary table lives as long as its connection, so one left by an earlier add is dropped
  // first; its rows would otherwise mix with this list's.
  if (auto staged = db.execute(fmt::format("DROP TABLE IF EXISTS temp.staging;{}", kStagingTable)); !staged)
    return sql_failure(staged.error());

  std::int64_t list_id = 0;
  if (is_new) {
    auto next = prepare_next_list_id(db);
    if (!next) return std::unexpected(std::move(next.error()));
    list_id = *next;
    const std::string added_at = time::rfc3339_utc(std::chrono::system_clock::now());
    const std::string source = path_file_name(spec.source);
    // `list_id` is bound last, as ?8, although its column comes first. The date has already been
    // checked, so its length tells the precision: "2026-06-17" has 10 characters and is a day,
    // "2026-06" has 7 and is a month.
    if (auto inserted =
            run_bound(cache,
                      "INSERT INTO lists(id, carrier, as_of, precision, label, source, added_at, fingerprint) "
                      "VALUES (?8, ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                      {std::string_view(spec.carrier), std::string_view(spec.as_of),
                       std::string_view(spec.as_of.size() == 10 ? "day" : "month"), std::string_view(label),
                       std::string_view(source), std::string_view(added_at), std::string_view(fingerprint), list_id});
        !inserted)
      return std::unexpected(std::move(inserted.error()));
  } else {
    list_id = (*held)->id;
  }

  AddTotals totals;
  // Summed before the first file is read, so the end point of the progress stays fixed.
  for (const auto& file : kept) totals.bytes_total += file.size;
  for (const auto& file : kept) {
    const std::string display = list_file_display_name(file);
    const std::string member = joined_members(file, " > ");
    // Relies on the fingerprints holding every kept file's path. They are keyed by path alone, so
    // several members of one archive share its entry and are told apart by `member`.
    const FileFingerprint& hashed = fingerprints->find(file.path)->second;
    std::optional<std::int64_t> file_id;
    if (is_new) {
      const auto copy = original_copies.find(file.path);
      const std::string_view copy_text = copy == original_copies.end() ? std::string_view{} : copy->second;
      const std::string name = path_file_name(file.path);
      // The row is needed before reading, as its rowid is handed to the row store. Rows and cells
      // start at 0 and are filled in once the file has been read.
      if (auto inserted =
              run_bound(cache,
                        "INSERT INTO list_files(list_id, path, member, sha256, size, rows, cells, copy) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, ?6)",
                        {list_id, std::string_view(name), std::string_view(member), std::string_view(hashed.sha256),
                         static_cast<std::int64_t>(hashed.size), copy_text});
          !inserted)
        return std::unexpected(std::move(inserted.error()));
      file_id = db.last_insert_rowid();
    } else {
      // The value may be empty here; it is handed to the row store as it is.
      auto found = find_held_list_file(cache, list_id, hashed.sha256, member);
      if (!found) return std::unexpected(std::move(found.error()));
      file_id = *found;
    }

    // Fetched anew for each file, because the row store takes the statements over and returns them
    // only when it is destroyed.
    auto statements = prepare_list_row_statements(cache);
    if (!statements) return std::unexpected(std::move(statements.error()));
    StageProgress reading{.stage = "Reading",
                          .list = label,
                          .file = display,
                          .rows = 0,
                          .cells = totals.cells,
                          .bytes_done = totals.bytes_done,
                          .bytes_total = totals.bytes_total};
    report(reading);
    std::expected<void, std::string> read;
    ListRowCounts file_counts;
    {
      // The sink gives its statements back to the cache when it goes.
      auto sink = ListRowStore::begin(db,
                                      {.list_id = list_id,
                                       .carrier = spec.carrier,
                                       .file_id = file_id,
                                       .dictionaries = &*dictionaries,
                                       .cancel = &cancel,
                                       .report = report,
                                       .progress = reading,
                                       .cells_before = totals.cells},
                                      std::move(*statements));
      if (!sink) return std::unexpected(std::move(sink.error()));
      read = read_list_file(file, *sink);
      // `finish` runs only after a complete read, and its failure is handled like a failed read.
      // The counts are taken either way, while the store still exists.
      if (read) read = sink->finish();
      file_counts = sink->counts();
    }
    // Added before the failure check, so a cancelled result also counts the rows of the file that
    // was interrupted.
    totals.add(file_counts);
    if (!read) {
      transaction->rollback();
      if (!is_list_read_canceled(read.error())) return std::unexpected(std::move(read.error()));
      // A fresh result rather than the one being filled: it carries what was read and skipped, but
      // sets no id or cell count, as the rollback has removed what was stored.
      ListAddResult cancelled;
      cancelled.cancelled = true;
      cancelled.rows = totals.rows;
      cancelled.skipped_rows = totals.skipped_rows;
      cancelled.files_skipped = std::move(result.files_skipped);
      return cancelled;
    }
    totals.bytes_done += file.size;
    // The dereference holds because a new list's file always got its rowid from the insert above.
    // A held list keeps the counts from its first add.
    if (is_new)
      if (auto counted = run_bound(cache, "UPDATE list_files SET rows = ?2, cells = ?3 WHERE rowid = ?1",
                                   {*file_id, static_cast<std::int64_t>(file_counts.rows),
                                    static_cast<std::int64_t>(file_counts.new_cells)});
          !counted)
        return std::unexpected(std::move(counted.error()));
  }
  // Rows alone are not enough: if none gave a usable cell, the add ends here without reaching the
  // commit.
  if (totals.cells == 0)
    return std::unexpected(std::string("No cell in these files has an id and coordinates Zarvo can read."));

  result.id = list_id;
  result.rows = totals.rows;
  result.cells = totals.cells;
  result.skipped_rows = totals.skipped_rows;
  result.moved_cells = totals.moved_cells;
  result.moved_cells_named = totals.moved_named;
  if (is_new) {
    report(totals.stage("Storing", label));
    // DO NOTHING keeps the place as first stored when an earlier list already has the same
    // carrier, cell and `h`. SQLite needs the WHERE true, as it would otherwise read ON after a
    // SELECT's table as a join condition.
    if (auto stored =
            run_bound(cache,
                      "INSERT INTO cells(carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, "
                      "address, sector, h, lists)\n"
                      "SELECT ?1, cell, tech, lat, lon, az, bw, site_id, site_name, address, sector, h, x'' "
                      "FROM staging WHERE true\n"
                      "ON CONFLICT(carrier, cell, h) DO NOTHING",
                      {std::string_view(spec.carrier)});
        !stored)
      return std::unexpected(std::move(stored.error()));
    // Must be read before another statement changes rows. Skipped conflicts do not count: 100
    // staged places of which 30 were known give 70.
    result.new_places = static_cast<std::uint64_t>(db.changes());

    report(totals.stage("Marking the cells in this list", label));
    // Has to follow the insert: the join then finds this list's places whether they were just
    // added or came from an earlier list, and marks both alike.
    if (auto marked = run_bound(cache,
                                "UPDATE cells SET lists = set_bit(lists, ?2) WHERE id IN (SELECT c.id FROM staging s "
                                "JOIN cells c ON c.carrier = ?1 AND c.cell = s.cell AND c.h = s.h)",
                                {std::string_view(spec.carrier), list_id});
        !marked)
      return std::unexpected(std::move(marked.error()));

    // Dates in the rows and dates in the file names are tallied apart, the row dates with their
    // counts, and both are then weighed against the date given for the list.
    DateTally row_dates;
    for (const auto& [text, count] : totals.list_dates) row_dates.add(text, count);
    DateTally name_dates;
    for (const auto& file : kept) name_dates.add(date_from_file_name(list_file_name(file)));
    const AddedListDate dates = added_list_date(row_dates, name_dates, spec.as_of);
    result.list_date = dates.list_date;
    result.date_differs = dates.date_differs;
    result.note = list_note(totals, spec.carrier);
    const std::string techs = techs_text(totals.techs);
    // These columns could not be part of the first insert, because the totals, the dates and the
    // note are known only after all files are read.
    if (auto updated = run_bound(
            cache,
            "UPDATE lists SET rows = ?2, cells = ?3, skipped = ?4, list_date = ?5, date_differs = "
            "?6, techs = ?7, note = ?8 WHERE id = ?1",
            {list_id, static_cast<std::int64_t>(totals.rows), static_cast<std::int64_t>(totals.cells),
             static_cast<std::int64_t>(totals.skipped_rows), std::string_view(result.list_date),
             std::int64_t{result.date_differs ? 1 : 0}, std::string_view(techs), std::string_view(result.note)});
        !updated)
      return std::unexpected(std::move(updated.error()));
  } else {
    // The cells, their marks and the saved counts stay as the first add left them. This note goes
    // only into the result; the list's stored note is not changed.
    result.note = kHeldListReadAgainNote;
  }

  report(totals.stage("Packing where each cell came from", label));
  if (auto packed = pack_list_row_blocks(db, list_id); !packed) return std::unexpected(std::move(packed.error()));
  // The marks follow the packing, so a list is recorded as having these details only once they are
  // stored; `find_held_list` relies on `detail_lists` for that. OR IGNORE lets a held list that
  // already has one of the marks pass.
  for (const char* mark : {"INSERT OR IGNORE INTO detail_lists(list_id) VALUES (?1)",
                           "INSERT OR IGNORE INTO row_lists(list_id) VALUES (?1)"})
    if (auto marked = run_bound(cache, mark, {list_id}); !marked) return std::unexpected(std::move(marked.error()));
  if (auto dropped = db.execute("DROP TABLE IF EXISTS temp.staging;"); !dropped) return sql_failure(dropped.error());
  // Everything since the transaction began becomes lasting only here, so the result is returned as
  // a success only after this has worked.
  if (auto committed = transaction->commit(); !committed)
    return std::unexpected(fmt::format("The list could not be saved: {}", sql_error_text(committed.error())));
  return result;
}

}  // namespace zarvo::cell_site_db
