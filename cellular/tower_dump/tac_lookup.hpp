#pragma once
// Handsets by type-allocation code (an IMEI's first eight digits), from the
// table "tac/tac.tsv" that ships among the resources: read whole once per
// process, on the first valid lookup, with an index sorted by TAC that every
// lookup searches. No table anywhere is not an error: lookups then say that
// none is available.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dispatch/event_sink.hpp"

namespace zarvo::tower_dump {

namespace fs = std::filesystem;

inline constexpr const char* kNotATac = "A TAC is the first eight digits of an IMEI.";

// One line of the table: its bytes [start, end) of the text, "\n" included,
// and the TAC it begins with.
struct TacIndexEntry {
  std::size_t start = 0;
  std::uint32_t tac = 0;
  std::size_t end = 0;
};

struct TacTable {
  std::string text;
  std::vector<TacIndexEntry> index;  // by TAC, lines of one TAC in file order
};

struct TacRecord {
  std::string brand;
  std::string specs;
};

struct TacLookup {
  std::string tac;
  bool available = false;
  std::vector<TacRecord> records;
};

// Where the table is looked for.
struct TacSearch {
  std::optional<fs::path> resource_dir;   // the shipped resources
  std::optional<fs::path> program_dir;    // the folder of the running program
  std::optional<fs::path> developer_dir;  // the source tree, in developer builds only
  static TacSearch program();
};

// "tac/tac.tsv" under, in turn: the resource folder's "resources" and the
// resource folder; the program folder's "resources" and the program folder;
// the developer folder's "resources".
std::vector<fs::path> tac_table_candidates(const TacSearch& search);

// The first candidate that is a file, read whole as UTF-8 and indexed; no
// table when none is a file, or when that one cannot be read or is not UTF-8
// (the later candidates are not tried then).
std::optional<TacTable> load_tac_table(const TacSearch& search);

// Every line that begins with eight ASCII digits, or "+" and seven, indexed
// under that number; the rest (a heading, a byte-order mark before the first
// TAC) are not. Lines end after each "\n".
std::vector<TacIndexEntry> build_tac_index(std::string_view text);

// The line without its trailing white space, split at its first two tabs:
// the brand, then the specifications (later tabs included, empty when the
// line has one tab only). A line without a tab gives none.
std::optional<TacRecord> tac_record_of_line(const TacTable& table, const TacIndexEntry& entry);

// The table, or the mark that there is none, filled once by the first caller
// (others wait for it) and read without a lock afterwards.
class TacTableSlot {
 public:
  using Loader = std::function<std::optional<TacTable>()>;
  // Nothing when no table is available.
  const TacTable* table(const Loader& load);
  // Empties the slot again; only for tests, with no lookup running.
  void reset();

 private:
  std::mutex filling_;
  std::atomic<bool> filled_{false};
  std::optional<TacTable> table_;
};

// The process's slot.
TacTableSlot& program_tac_slot();

// The records of the TAC (white space around it ignored), in file order;
// `available` false when no table was found. Anything but eight ASCII digits
// fails with kNotATac and leaves the slot untouched.
std::expected<TacLookup, std::string> lookup_tac(std::string_view tac, TacTableSlot& slot,
                                                 const TacTableSlot::Loader& load);

// {"tac", "available", "records": [{"brand", "specs"}, ...]} in that order.
shell::WrittenJson tac_lookup_json(const TacLookup& lookup);

}  // namespace zarvo::tower_dump
