/*
 * Finds the brand and specs lines for an eight-digit TAC in a tab-separated table. The first table
 * file found is read whole and indexed by the number that starts each line; a lookup then does a
 * binary search on the index and splits only the matching lines. A slot keeps the loaded table
 * between lookups and lets one thread at a time fill it. A missing table is not an error: the
 * reply just says the lookup is unavailable.
 */
#include "cellular/tower_dump/tac_lookup.hpp"

#include <algorithm>

#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/resource_dir.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::tower_dump {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of eight digits, or of "+" and seven.
std::optional<std::uint32_t> leading_tac(std::string_view line) {
  // "+1234567" gives 1234567, the same value as "01234567", so such a line is found under the form
  // with a leading zero. Eight digits are at most 99,999,999, which fits 32 bits.
  if (line.size() < 8) return std::nullopt;
  std::size_t first = line[0] == '+' ? 1 : 0;
  std::uint32_t value = 0;
  for (std::size_t i = first; i < 8; ++i) {
    if (!is_digit(line[i])) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(line[i] - '0');
  }
  return value;
}

}  // namespace

TacSearch TacSearch::program() {
  TacSearch search;
  search.resource_dir = desktop::resource_dir();
  if (search.resource_dir) search.program_dir = search.resource_dir->parent_path();
#ifdef ZARVO_DEVELOPER_FOLDER
  search.developer_dir = fs::path(ZARVO_DEVELOPER_FOLDER);
#endif
  return search;
}

// Order is priority. With a resource directory /app/res, the candidates are
// /app/res/resources/tac/tac.tsv, /app/res/tac/tac.tsv, /app/resources/tac/tac.tsv and
// /app/tac/tac.tsv, then the developer folder if one is set.
std::vector<fs::path> tac_table_candidates(const TacSearch& search) {
  const fs::path table = fs::path("tac") / "tac.tsv";
  std::vector<fs::path> candidates;
  for (const auto& base : {search.resource_dir, search.program_dir}) {
    if (!base) continue;
    candidates.push_back(*base / "resources" / table);
    candidates.push_back(*base / table);
  }
  if (search.developer_dir) candidates.push_back(*search.developer_dir / "resources" / table);
  return candidates;
}

std::optional<TacTable> load_tac_table(const TacSearch& search) {
  for (const auto& candidate : tac_table_candidates(search)) {
    if (!desktop::is_file(candidate)) continue;
    auto text = desktop::read_utf8_file(candidate);
    // The first file that exists decides: if it cannot be read, later candidates are not tried.
    if (!text) return std::nullopt;
    TacTable table{std::move(*text), {}};
    // The index holds offsets, not pointers, so it stays right when the table is moved.
    table.index = build_tac_index(table.text);
    return table;
  }
  return std::nullopt;
}

std::vector<TacIndexEntry> build_tac_index(std::string_view text) {
  std::vector<TacIndexEntry> index;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t newline = text.find('\n', start);
    // The end takes in the newline, so the next line starts there; a last line without one ends
    // with the text.
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    if (auto tac = leading_tac(text.substr(start, end - start))) index.push_back({start, *tac, end});
    start = end;
  }
  // lower_bound needs the index sorted by TAC, and a stable sort keeps lines with the same TAC in
  // file order.
  std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.tac < b.tac; });
  return index;
}

// Splits at the first two tabs only, so further tabs stay in the specs. A line with one tab has
// empty specs, and a line with none gives no record.
std::optional<TacRecord> tac_record_of_line(const TacTable& table, const TacIndexEntry& entry) {
  const std::string_view line =
      text::trim_unicode_whitespace(std::string_view(table.text).substr(entry.start, entry.end - entry.start));
  const std::size_t first_tab = line.find('\t');
  if (first_tab == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(first_tab + 1);
  const std::size_t second_tab = rest.find('\t');
  if (second_tab == std::string_view::npos) return TacRecord{std::string(rest), ""};
  return TacRecord{std::string(rest.substr(0, second_tab)), std::string(rest.substr(second_tab + 1))};
}

// Double-checked: once filled, callers skip the lock, and the second check stops a thread that
// waited from loading again. The flag is set with release order after table_ is written, so a
// reader that sees it also sees the table. A load that finds nothing is remembered too, until
// reset.
const TacTable* TacTableSlot::table(const Loader& load) {
  if (!filled_.load(std::memory_order_acquire)) {
    std::lock_guard lock(filling_);
    if (!filled_.load(std::memory_order_relaxed)) {
      table_ = load();
      filled_.store(true, std::memory_order_release);
    }
  }
  return table_ ? &*table_ : nullptr;
}

// Destroys the table, so a pointer obtained from table() must not be used past this call.
void TacTableSlot::reset() {
  std::lock_guard lock(filling_);
  table_.reset();
  filled_.store(false, std::memory_order_release);
}

TacTableSlot& program_tac_slot() {
  static TacTableSlot slot;
  return slot;
}

std::expected<TacLookup, std::string> lookup_tac(std::string_view tac, TacTableSlot& slot,
                                                 const TacTableSlot::Loader& load) {
  const std::string_view digits = text::trim_unicode_whitespace(tac);
  if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), is_digit))
    return std::unexpected(std::string(kNotATac));
  TacLookup lookup{std::string(digits), false, {}};
  // Without a table `available` stays false; a TAC that is merely unknown gives true with no
  // records.
  const TacTable* table = slot.table(load);
  if (!table) return lookup;
  lookup.available = true;
  // The check above guarantees eight digits, so leading_tac has a value here.
  const std::uint32_t wanted = *leading_tac(digits);
  auto entry = std::lower_bound(table->index.begin(), table->index.end(), wanted,
                                [](const TacIndexEntry& e, std::uint32_t value) { return e.tac < value; });
  // Lines that share the TAC are adjacent in the index, so the walk stops at the first different
  // one.
  for (; entry != table->index.end() && entry->tac == wanted; ++entry)
    if (auto record = tac_record_of_line(*table, *entry)) lookup.records.push_back(std::move(*record));
  return lookup;
}

// ordered_json keeps members in the order they are added, so the reply reads tac, available,
// records.
shell::WrittenJson tac_lookup_json(const TacLookup& lookup) {
  ordered_json records = ordered_json::array();
  for (const auto& record : lookup.records) {
    ordered_json one = ordered_json::object();
    one["brand"] = record.brand;
    one["specs"] = record.specs;
    records.push_back(std::move(one));
  }
  ordered_json reply = ordered_json::object();
  reply["tac"] = lookup.tac;
  reply["available"] = lookup.available;
  reply["records"] = std::move(records);
  return shell::written_json(reply);
}

}  // namespace zarvo::tower_dump
