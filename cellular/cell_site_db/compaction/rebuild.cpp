/*
 * Fills a new database file from the source in one fixed sequence, run by rebuild_compacted_db.
 * Two connections take part: the source's own reads definitions, names and weights, while the
 * copy's does the writing and reaches the same source as "src", so whole tables move inside
 * SQLite. Each step relies on the ones before it: tables must exist before rows are copied, and
 * dictionaries must be learned before rows are packed. Failures and cancels travel up as an
 * Outcome and end the sequence at once. The mark with this source's stamp is written only after
 * the check has passed.
 */
#include "cellular/cell_site_db/compaction/rebuild.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "cellular/cell_site_db/bitsets.hpp"
#include "cellular/cell_site_db/compaction/check.hpp"
#include "cellular/cell_site_db/compaction/streams.hpp"

namespace zarvo::cell_site_db {

namespace {

// Used for the report that opens the check and for the closing one at 100%, so both show the same
// stage name.
constexpr const char* kCheckingStage = "Checking the compacted database against the original";

// The cast matters because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool is_word_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The text opens with the words, in any letter case, white space between
// them and something that ends a word after the last.
bool opens_with_words(std::string_view sql, std::initializer_list<std::string_view> words) {
  std::size_t at = 0;
  for (const std::string_view word : words) {
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
    // `at` never passes the end of the text, so the subtraction cannot wrap around.
    if (sql.size() - at < word.size()) return false;
    // Only the text is raised to capitals, so the words must be passed in capitals.
    for (std::size_t k = 0; k < word.size(); ++k)
      if (std::toupper(static_cast<unsigned char>(sql[at + k])) != word[k]) return false;
    at += word.size();
    // Without this "CREATE TABLEX" would pass as CREATE TABLE. The end of the text also ends a
    // word.
    if (at < sql.size() && is_word_character(sql[at])) return false;
  }
  // What follows the words is not looked at. "CREATE TABLE t(a); DELETE ..." passes here and is
  // refused only when run() gets it.
  return true;
}

Outcome<> copy_whole_tables(sql::Connection& source, sql::Connection& copy, const std::vector<SchemaDefinition>& tables,
                            const std::atomic<bool>& cancel) {
  for (const SchemaDefinition& table : tables_to_copy(tables)) {
    const std::string name = sql::quote_identifier(table.name);
    // SELECT * matches columns by position. That holds because make_tables made the copy's tables
    // from the source's own definitions, so it has to run first.
    if (auto copied = copy.run(fmt::format("INSERT INTO main.{0} SELECT * FROM src.{0}", name)); !copied)
      return std::unexpected(fmt::format("{} could not be copied: {}", table.name, sql_error_text(copied.error())));
    if (auto go_on = check_compaction_cancelled(cancel); !go_on) return go_on;
  }
  // The copies may have counted ids of their own; the source's counters hold.
  auto in_source = cell_site_db_table_exists(source, "sqlite_sequence");
  if (!in_source) return std::unexpected(std::move(in_source.error()));
  // SQLite makes this table along with the first AUTOINCREMENT table. Without it there are no
  // counters to carry over.
  if (!*in_source) return {};
  auto in_copy = cell_site_db_table_exists(copy, "sqlite_sequence");
  if (!in_copy) return std::unexpected(std::move(in_copy.error()));
  if (!*in_copy) return {};
  // Say the source gave out ids 1 to 3 and then lost row 3. Copying rows 1 and 2 leaves the
  // counter at 2, and the next row would get id 3 again; the source's 3 prevents that. The old
  // entries go first, because nothing in this table stops a name from appearing twice.
  if (auto same = copy.execute("DELETE FROM main.sqlite_sequence; "
                               "INSERT INTO main.sqlite_sequence SELECT * FROM src.sqlite_sequence;");
      !same)
    return sql_failure(same.error());
  return {};
}

// The places in ranges of ids: [start, start + 1,000,000) each, asked as the
// inclusive range up to the greatest id so that no bound overflows.
Outcome<> copy_cells(sql::Connection& source, sql::Connection& copy, CompactionReporter& reporter,
                     const std::atomic<bool>& cancel) {
  auto bounds = cell_id_bounds(source);
  if (!bounds) return std::unexpected(std::move(bounds.error()));
  const auto [least, greatest] = *bounds;
  // An empty table reports 0 for both bounds and ends here.
  if (greatest < 1) return {};
  const double span = std::max(static_cast<double>(greatest) - static_cast<double>(least) + 1, 1.0);
  auto insert = copy.prepare("INSERT INTO main.cells SELECT * FROM src.cells WHERE id >= ?1 AND id <= ?2");
  if (!insert) return sql_failure(insert.error());
  std::uint64_t copied = 0;
  for (std::int64_t start = least;;) {
    // With ids from 1 to 2,500,000 the ranges are 1 to 1,000,000, 1,000,001 to 2,000,000 and
    // 2,000,001 to 2,500,000. At the third start 499,999 is left, under a million, so it is the
    // last.
    const bool last = greatest - start < kCellIdsPerCopy;
    const std::int64_t end_inclusive = last ? greatest : start + kCellIdsPerCopy - 1;
    // SQLite does not accept new values on a statement that has run until it is reset.
    insert->reset();
    auto ran = insert->bind_all({start, end_inclusive});
    if (ran) ran = insert->run();
    if (!ran) return std::unexpected(fmt::format("The cells could not be copied: {}", sql_error_text(ran.error())));
    // Read straight after the INSERT, since changes() speaks of the latest statement only. A range
    // that falls into a gap between ids adds 0.
    copied += static_cast<std::uint64_t>(copy.changes());
    // The flag is looked at between statements, so a range already running is finished and its
    // rows stay in the new file.
    if (auto go_on = check_compaction_cancelled(cancel); !go_on) return go_on;
    const double end = static_cast<double>(start) + kCellIdsPerCopy;
    report_compaction_stage(reporter, "Copying the cells' places", 0.1 * (end - static_cast<double>(least)) / span,
                            copied, false);
    if (last) return {};
    // Reached only while the greatest id is at least a million above the start, so the sum cannot
    // overflow.
    start += kCellIdsPerCopy;
  }
}

Outcome<> make_indexes(sql::Connection& copy, const std::vector<SchemaDefinition>& indexes,
                       CompactionReporter& reporter, const std::atomic<bool>& cancel) {
  // The copy already has some indexes, such as those the schema scripts in make_tables brought
  // along. Making one a second time would fail.
  auto present = query_text_column(copy, "SELECT name FROM sqlite_master WHERE type = 'index'");
  if (!present) return std::unexpected(std::move(present.error()));
  const std::set<std::string> made(present->begin(), present->end());
  // These point into the caller's vector, which outlives this call.
  std::vector<const SchemaDefinition*> wanted;
  for (const SchemaDefinition& index : indexes)
    if (!made.contains(index.name)) wanted.push_back(&index);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const SchemaDefinition& index = *wanted[i];
    // Forced, because a single index can take long and its name should show beforehand. Four
    // indexes would report 0.84, 0.865, 0.89 and 0.915, staying below the 0.94 at which the check
    // begins.
    report_compaction_stage(reporter, "Indexing the cells", 0.84 + 0.1 * static_cast<double>(i) / wanted.size(), 0,
                            true);
    if (!is_index_definition(index.sql))
      return std::unexpected(
          fmt::format("The index {} could not be made: it is not defined by a CREATE INDEX statement.", index.name));
    // The rows are already in place, so a UNIQUE index that the data contradicts fails here, with
    // SQLite's reason in the text.
    if (auto ran = copy.run(index.sql); !ran)
      return std::unexpected(
          fmt::format("The index {} could not be made: {}", index.name, sql_error_text(ran.error())));
    if (auto go_on = check_compaction_cancelled(cancel); !go_on) return go_on;
  }
  return {};
}

Outcome<> make_tables(sql::Connection& copy, const std::vector<SchemaDefinition>& tables) {
  for (const SchemaDefinition& table : tables) {
    if (!is_table_definition(table.sql))
      return std::unexpected(fmt::format(
          "The compacted database could not be set up: {} is not defined by a CREATE TABLE statement.", table.name));
    // run() and not execute(), which takes scripts of several statements: a definition with a
    // second statement behind it has to fail.
    if (auto made = copy.run(table.sql); !made)
      return std::unexpected(
          fmt::format("The compacted database could not be set up: {}", sql_error_text(made.error())));
  }
  // These come after the source's own tables and add the ones it may lack, so a source with only
  // the base schema still gets every later table, empty.
  for (auto script : {detail_tables_schema, provenance_tables_schema, later_tables_schema})
    if (auto made = script(copy); !made) return sql_failure(made.error());
  // SQL functions belong to a single connection in SQLite, so the copy needs its own registration.
  return register_bitset_functions(copy);
}

Outcome<> mark_checked(sql::Connection& copy, std::string_view source_stamp) {
  // REPLACE is needed when the source was itself compacted: its old mark came over with the meta
  // table under the same key.
  auto insert = copy.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES ('compacted_from', ?1)");
  if (!insert) return sql_failure(insert.error());
  // From here each step runs only if the one before succeeded, and the first failure is the one
  // returned. A stamp of "12:34.5" is stored as "12:34.5|checked".
  auto done = insert->bind_all({fmt::format("{}|checked", source_stamp)});
  if (done) done = insert->run();
  *insert = sql::Statement();
  // The INSERT is let go just before, as a statement still open can hold up the detach and the
  // change of journal mode.
  if (done) done = copy.detach("src");
  // Written without a journal; put in place it is an ordinary database.
  if (done) done = copy.execute("PRAGMA journal_mode=DELETE;");
  if (!done) return sql_failure(done.error());
  return {};
}

}  // namespace

json to_json(const CompactResult& result) {
  // The keys are listed by hand, so a new field of CompactResult reaches the JSON only when it is
  // added here.
  return {{"cancelled", result.cancelled},
          {"before_bytes", result.before_bytes},
          {"after_bytes", result.after_bytes},
          {"old_copy", result.old_copy},
          {"details", result.details},
          {"packs", result.packs},
          {"rows", result.rows},
          {"blocks", result.blocks},
          {"dictionaries", result.dictionaries},
          {"seconds", result.seconds}};
}

bool is_table_definition(std::string_view sql) { return opens_with_words(sql, {"CREATE", "TABLE"}); }

bool is_index_definition(std::string_view sql) {
  // "CREATE UNIQUE INDEX" fails the first test at its second word, hence the second test.
  return opens_with_words(sql, {"CREATE", "INDEX"}) || opens_with_words(sql, {"CREATE", "UNIQUE", "INDEX"});
}

Outcome<> rebuild_compacted_db(sql::Connection& source, sql::Connection& copy, std::string_view source_stamp,
                               const std::atomic<bool>& cancel, const StageReporter& progress, CompactResult& result) {
  // All steps share this reporter, so the wait between unforced reports runs on from one step into
  // the next.
  CompactionReporter reporter = make_compaction_reporter(progress);

  // Read once and used three times: to make the tables, to copy them and to check the result.
  auto tables = read_table_definitions(source);
  if (!tables) return std::unexpected(std::move(tables.error()));
  auto indexes = read_index_definitions(source);
  if (!indexes) return std::unexpected(std::move(indexes.error()));
  if (auto made = make_tables(copy, *tables); !made) return made;

  report_compaction_stage(reporter, "Copying the lists", 0, 0, true);
  if (auto copied = copy_whole_tables(source, copy, *tables, cancel); !copied) return copied;
  if (auto copied = copy_cells(source, copy, reporter, cancel); !copied) return copied;

  report_compaction_stage(reporter, "Learning how the carriers' rows are written", 0.1, 0, true);
  auto carriers = query_text_column(source, "SELECT DISTINCT carrier FROM lists ORDER BY carrier");
  if (!carriers) return std::unexpected(std::move(carriers.error()));
  // A source may hold the carriers' rows loose, packed or both, and either table may be absent.
  // The flags tell the learning and packing steps which of the two exist.
  SourceDetailTables present;
  for (auto [table, flag] :
       {std::pair{"cell_details", &present.details}, std::pair{"cell_detail_packs", &present.packs}}) {
    auto exists = cell_site_db_table_exists(source, table);
    if (!exists) return std::unexpected(std::move(exists.error()));
    *flag = *exists;
  }
  auto learned = learn_dictionaries(source, copy, *carriers, present, cancel);
  if (!learned) return std::unexpected(std::move(learned.error()));
  result.dictionaries = learned->stored();
  // Built once from the learned pack dictionary and used for all carriers.
  auto compressor = prepare_pack_compressor(learned->pack);
  if (!compressor) return std::unexpected(std::move(compressor.error()));

  auto carrier_weights = read_carrier_weights(source);
  if (!carrier_weights) return std::unexpected(std::move(carrier_weights.error()));
  report_compaction_stage(reporter, "Packing the carriers' rows", 0.1, 0, true);
  // The weights, the reporter and the flag are passed as pointers and stay alive in this function
  // until the call returns.
  auto packed = pack_carriers_rows(
      source, copy, *compressor,
      {.tables = present, .carrier_weights = &*carrier_weights, .reporter = &reporter, .cancel = &cancel});
  if (!packed) return std::unexpected(std::move(packed.error()));
  result.details = packed->rows;
  result.packs = packed->packs;
  // Catches a cancel before the provenance, the next long step, begins.
  if (auto go_on = check_compaction_cancelled(cancel); !go_on) return go_on;

  auto list_weights = read_list_weights(source);
  if (!list_weights) return std::unexpected(std::move(list_weights.error()));
  report_compaction_stage(reporter, "Packing where each cell came from", 0.7, 0, true);
  auto provenance =
      pack_provenance(source, copy, {.list_weights = *list_weights, .reporter = &reporter, .cancel = &cancel});
  if (!provenance) return std::unexpected(std::move(provenance.error()));
  result.rows = provenance->entries;
  result.blocks = provenance->blocks;

  if (auto made = make_indexes(copy, *indexes, reporter, cancel); !made) return made;

  report_compaction_stage(reporter, kCheckingStage, 0.94, 0, true);
  // The check is given the numbers the packing steps say they wrote, so it can hold them against
  // what the new file contains.
  if (auto checked = check_compacted_db(source, copy, *tables, {packed->packs, packed->rows, provenance->entries},
                                        *carriers, cancel);
      !checked)
    return checked;

  // Every failure above returns before this, so a file that did not pass the check never gets this
  // source's mark.
  if (auto marked = mark_checked(copy, source_stamp); !marked) return marked;
  // Sent after the mark, so 100% at this stage means that the new file is complete and marked.
  report_compaction_stage(reporter, kCheckingStage, 1, packed->rows, true);
  return {};
}

}  // namespace zarvo::cell_site_db
