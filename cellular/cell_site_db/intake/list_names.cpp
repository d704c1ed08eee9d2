/*
 * Decides from names alone which files of a folder tree are a list's originals.
 * list_copy_candidate gives a file its rank by kind and its depth, and describe_list_copy groups
 * such candidates by list_copy_key, keeps one per key and then drops market cuts.
 * is_skipped_list_path and split_dated_folder_name are independent tests on paths and folder
 * names. Nothing here opens a file.
 */
#include "cellular/cell_site_db/intake/list_names.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "cellular/cell_site_db/intake/ascii_digits.hpp"
#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/civil.hpp"

namespace zarvo::cell_site_db {

namespace {

// Both tables are searched in lower-cased text, so their entries have to be lower-case, and none
// may contain "/".
constexpr std::string_view kSkippedFolderWords[] = {"working", "by region", "by_region", "processed", "__macosx"};
constexpr std::string_view kSkippedNameMarks[] = {" - copy",     "_radius_",    "_chunk_", "readme",    "declaration",
                                                  "certificate", "switch iaps", "~$",      "_processed"};

bool contains_any(std::string_view haystack, std::span<const std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view needle) { return haystack.find(needle) != std::string_view::npos; });
}

std::string_view last_path_part(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Copying a file beside itself adds " (2)" or "[1]"; an empty mark counts.
bool cut_number_mark(std::string& key, char open, char close) {
  if (key.empty() || key.back() != close) return false;
  // The closing mark is last and differs from the opening one, so start is at most size - 2 and
  // the length below cannot wrap. "list (2)" is cut to "list " with its blank, while "list (v2)"
  // stays whole.
  const auto start = key.rfind(open);
  if (start == std::string::npos) return false;
  if (!all_ascii_digits(std::string_view(key).substr(start + 1, key.size() - start - 2))) return false;
  key.resize(start);
  return true;
}

}  // namespace

// The position in the table is the rank, so reordering it changes which copy is kept. The 9 has to
// stay above the last position, as list_copy_candidate reads it as "not a list file".
std::uint64_t list_file_kind_rank(std::string_view extension) {
  static constexpr std::string_view kKinds[] = {"zip", "txt", "csv", "xlsx", "xlsm", "xls"};
  const auto found = std::find(std::begin(kKinds), std::end(kKinds), extension);
  return found == std::end(kKinds) ? 9 : static_cast<std::uint64_t>(found - std::begin(kKinds));
}

bool is_skipped_list_path(std::string_view path) {
  std::string lower = text::unicode_lower(path);
  std::replace(lower.begin(), lower.end(), '\\', '/');
  const std::string_view lowered = lower;
  const auto last_separator = lowered.rfind('/');
  // No word or mark holds a "/", so a word found in the folders' whole text
  // lies inside one folder part.
  if (last_separator != std::string_view::npos && contains_any(lowered.substr(0, last_separator), kSkippedFolderWords))
    return true;
  // Folder words do not count in the last part: "processed.csv" passes, while "processed/a.csv"
  // and "a_processed.csv" are passed over.
  return contains_any(last_separator == std::string_view::npos ? lowered : lowered.substr(last_separator + 1),
                      kSkippedNameMarks);
}

std::optional<DatedFolderName> split_dated_folder_name(std::string_view name) {
  // The length is tested first because the later conditions read fixed positions up to the seventh
  // character.
  if (name.size() < 7 || !all_ascii_digits(name.substr(0, 4)) ||
      std::string_view(" -._").find(name[4]) == std::string_view::npos || !all_ascii_digits(name.substr(5, 2)))
    return std::nullopt;
  const int year = ascii_digits_value(name.substr(0, 4));
  const int month = ascii_digits_value(name.substr(5, 2));
  if (year < 1990 || year > 2099 || month < 1 || month > 12) return std::nullopt;
  DatedFolderName dated{fmt::format("{}-{:02}", year, month), {}};
  std::size_t rest = 7;
  // A space may stand between year and month but not before the day: "2026
  // 03 15" is March and a rest of 15.
  if (name.size() >= 10 && std::string_view("-._").find(name[7]) != std::string_view::npos && is_ascii_digit(name[8]) &&
      is_ascii_digit(name[9]) && (name.size() == 10 || !is_ascii_digit(name[10]))) {
    const int day = ascii_digits_value(name.substr(8, 2));
    // A day that is not in the calendar stays in the rest: "2026-02-30 x" gives "2026-02" and "30
    // x".
    if (time::is_valid(time::CivilTime{.year = year, .month = month, .day = day})) {
      dated.as_of += fmt::format("-{:02}", day);
      rest = 10;
    }
  }
  std::string_view remainder = name.substr(rest);
  const auto first = remainder.find_first_not_of(" -._");
  remainder = first == std::string_view::npos ? std::string_view() : remainder.substr(first);
  // When nothing is left, find_last_not_of gives npos, and npos + 1 is 0, so the remainder stays
  // empty. "2026-03-15 - Texas" leaves "Texas".
  remainder = remainder.substr(0, remainder.find_last_not_of(" -._") + 1);
  dated.rest = std::string(remainder);
  return dated;
}

std::string list_copy_key(std::string_view name) {
  std::string_view stem = last_path_part(name);
  // Only the last extension goes, and a name without a dot is kept whole, since rfind then gives
  // npos.
  stem = stem.substr(0, stem.rfind('.'));
  std::string key = text::unicode_lower(text::trim_unicode_whitespace(stem));
  // Marks can be stacked, and cutting one exposes a blank before the next: "Sites (2) [1].csv"
  // goes from "sites (2) [1]" to "sites (2)" to "sites". Each cut shortens the key, so the loop
  // ends.
  for (;;) {
    key = std::string(text::trim_unicode_whitespace(key));
    if (!cut_number_mark(key, '(', ')') && !cut_number_mark(key, '[', ']')) return key;
  }
}

// Works in two passes: the first settles which candidate stands for each key, the second looks for
// market cuts among those. The cuts have to wait until all keys are known, because the whole list
// may come after its cut.
ListCopies describe_list_copy(std::vector<CopyCandidate> candidates) {
  // Per copy key in the order first met, the candidate that stands for it.
  std::vector<std::string> keys;
  std::vector<std::size_t> standing;
  std::unordered_map<std::string, std::size_t> slot_of_key;
  ListCopies copies;
  const auto another_copy_of = [](const CopyCandidate& stays) {
    return fmt::format("another copy of {}", last_path_part(stays.name));
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::string key = list_copy_key(candidates[i].name);
    // The new slot is keys.size() before the push, so keys and standing grow together and share
    // their index.
    const auto [slot, first_met] = slot_of_key.try_emplace(key, keys.size());
    if (first_met) {
      keys.push_back(std::move(key));
      standing.push_back(i);
      continue;
    }
    std::size_t& stands = standing[slot->second];
    const CopyCandidate& recorded = candidates[stands];
    const CopyCandidate& newcomer = candidates[i];
    // Rank decides before depth, and the strict comparison leaves the earlier file standing on a
    // tie. A zip (rank 0) three folders down replaces a csv (rank 2) at the top.
    if (std::pair(newcomer.rank, newcomer.depth) < std::pair(recorded.rank, recorded.depth)) {
      // Only the id is moved out; names stay intact, as later reasons and comparisons still read
      // the candidates.
      copies.dropped.push_back({std::move(candidates[stands].id), another_copy_of(newcomer)});
      stands = i;
    } else {
      copies.dropped.push_back({std::move(candidates[i].id), another_copy_of(recorded)});
    }
  }
  std::vector<DroppedListFile> cuts;
  for (std::size_t slot = 0; slot < keys.size(); ++slot) {
    const std::string_view key = keys[slot];
    const auto dash = key.find(" - ");
    std::string& id = candidates[standing[slot]].id;
    // "carrier a - texas" is a cut when the key "carrier a" was met too. The part before the dash
    // is shorter than the key, so a key cannot match itself.
    if (dash != std::string_view::npos &&
        slot_of_key.contains(std::string(text::trim_unicode_whitespace(key.substr(0, dash)))))
      cuts.push_back({std::move(id), "a market cut from a list that is here whole"});
    else
      copies.kept.push_back(std::move(id));
  }
  std::move(cuts.begin(), cuts.end(), std::back_inserter(copies.dropped));
  return copies;
}

std::string_view path_below_folder(std::string_view path, std::string_view folder) {
  if (path.starts_with(folder)) path.remove_prefix(folder.size());
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  return path;
}

std::optional<CopyCandidate> list_copy_candidate(std::string id, std::string name, std::string_view rel) {
  const std::uint64_t rank = list_file_kind_rank(list_path_extension(name));
  // The empty extension is no list kind, so its rank is the one shared by all other files.
  if (rank == list_file_kind_rank("")) return std::nullopt;
  const auto depth =
      static_cast<std::uint64_t>(std::count_if(rel.begin(), rel.end(), [](char c) { return c == '/' || c == '\\'; }));
  return CopyCandidate{.id = std::move(id), .name = std::move(name), .rank = rank, .depth = depth};
}

}  // namespace zarvo::cell_site_db
