#pragma once
// The compaction's packing of the new file: dictionaries learned from the
// source's own rows, each cell's other-column rows as one pack, and each
// list's provenance as row blocks. The source is read in key order once;
// only one cell's rows, or one buffer of entries, is held at a time.
#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cellular/cell_site_db/compaction/packing.hpp"

namespace zarvo::cell_site_db {

// A carrier's cell; ordered by carrier, then cell, byte by byte, as SQLite
// orders "ORDER BY carrier, cell".
struct CellKey {
  std::string carrier;
  std::string cell;

  auto operator<=>(const CellKey&) const = default;
};
// The lesser of the two, the first on a tie.
const CellKey& lesser_cell_key(const CellKey& a, const CellKey& b);

struct LearnedDictionary {
  std::int64_t id = 0;
  std::string key;  // the layout id in decimal, or the carrier
  Bytes dictionary;
};
struct LearnedDictionaries {
  std::vector<LearnedDictionary> detail;
  std::vector<LearnedDictionary> pack;
  std::size_t stored() const { return detail.size() + pack.size(); }
};

struct SourceDetailTables {
  bool details = false;  // the source has cell_details
  bool packs = false;    // the source has cell_detail_packs
};

// What the dictionaries learn from: rows' values by layout, and cells'
// joined rows by carrier, at most 4,000 of each.
struct DictionarySamples {
  std::map<std::int64_t, std::vector<std::string>> by_layout;
  std::map<std::string, std::vector<std::string>> by_carrier;
};
// Samples up to 12 cells per carrier and start text.
Outcome<DictionarySamples> collect_dictionary_samples(sql::Connection& source, std::span<const std::string> carriers,
                                                      SourceDetailTables tables, const std::atomic<bool>& cancel);
// Learns a dictionary per layout and per carrier where the samples allow
// one, and stores them in the copy with ids from 1, in layout, then carrier
// order.
Outcome<LearnedDictionaries> store_learned_dictionaries(sql::Connection& copy, const DictionarySamples& samples);
// Both steps.
Outcome<LearnedDictionaries> learn_dictionaries(sql::Connection& source, sql::Connection& copy,
                                                std::span<const std::string> carriers, SourceDetailTables tables,
                                                const std::atomic<bool>& cancel);
// One level-12 dictionary per carrier that has one, and one context for
// every pack.
Outcome<CompressionDictionaries> prepare_pack_compressor(std::span<const LearnedDictionary> pack_dictionaries);

struct CarrierPackTotals {
  std::uint64_t packs = 0;
  std::uint64_t rows = 0;
  std::set<std::int64_t> layouts;
};

struct CarrierPackInputs {
  SourceDetailTables tables;
  const std::map<std::string, double, std::less<>>* carrier_weights = nullptr;
  CompactionReporter* reporter = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

// Merges the source's detail rows and packs cell by cell into one pack per
// cell in the copy, the removed lists' bits cleared and rows without a list
// dropped; records the layouts packed.
Outcome<CarrierPackTotals> pack_carriers_rows(sql::Connection& source, sql::Connection& copy,
                                              CompressionDictionaries& compressor, const CarrierPackInputs& inputs);

struct ProvenanceTotals {
  std::uint64_t entries = 0;
  std::uint64_t blocks = 0;
};

struct ProvenanceInputs {
  std::span<const std::pair<std::int64_t, double>> list_weights;
  CompactionReporter* reporter = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

// Writes every list's provenance as row blocks in the copy: the source's
// `cell_rows` streamed through the buffer, and the lists that already have
// blocks rewritten whole with their new entries, each (cell, detail) once.
Outcome<ProvenanceTotals> pack_provenance(sql::Connection& source, sql::Connection& copy,
                                          const ProvenanceInputs& inputs);

}  // namespace zarvo::cell_site_db
