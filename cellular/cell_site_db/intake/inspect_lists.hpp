#pragma once
// Before a list goes into the database, its carrier and date are guessed
// from a sample of its files (at most five, two once a carrier and a cell
// were seen, each to at most 20,000 rows) and the dates in all their names
// are counted. Nothing is written anywhere.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cellular/cell_site_db/intake/intake_records.hpp"
#include "cellular/cell_site_db/intake/list_header.hpp"
#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "cellular/cell_site_db/records.hpp"

namespace zarvo::cell_site_db {

struct ListInspection {
  std::string carrier;        // of the most frequent network code; empty when that one is unknown
  std::uint64_t cells = 0;    // distinct cell ids of the rows read
  std::uint64_t skipped = 0;  // rows below the header without a usable cell
  std::string date;           // the most frequent name date, else list_date
  std::string list_date;      // the most frequent date the rows give
  std::vector<Skipped> files_skipped;
  std::uint64_t files = 0;        // files the list keeps (copies set aside)
  std::uint64_t named_files = 0;  // of those, the ones with a date in their name
  std::uint64_t date_files = 0;   // kept files whose name gave `date`
  bool operator==(const ListInspection&) const = default;
};
json to_json(const ListInspection& inspection);

inline constexpr std::uint64_t kInspectRowsPerFile = 20'000;
inline constexpr std::uint64_t kInspectMostFiles = 5;
inline constexpr std::uint64_t kInspectFilesOnceKnown = 2;

// One sink for all files of an inspection: its cells and tallies run over
// every file, its header and row count over the current one.
class InspectRowSink final : public ListRowSink {
 public:
  bool accept_header(const ListCells& cells) override;
  std::expected<void, std::string> accept_row(const ListCells& cells) override;
  void note_position(std::string_view, std::uint64_t) override {}
  void restart_file() override;
  // Before each file: no header in force and no rows yet.
  void start_file();

  const std::unordered_set<std::string>& cells() const { return seen_.cells; }
  const std::unordered_map<std::string, std::uint64_t>& network_codes() const { return seen_.codes; }
  const std::unordered_map<std::string, std::uint64_t>& list_dates() const { return seen_.dates; }
  std::uint64_t skipped() const { return seen_.skipped; }

 private:
  struct Seen {
    std::unordered_set<std::string> cells;
    std::unordered_map<std::string, std::uint64_t> codes;
    std::unordered_map<std::string, std::uint64_t> dates;
    std::uint64_t skipped = 0;
  };
  std::optional<ColumnMap> map_;
  std::uint64_t rows_ = 0;
  Seen seen_;
  Seen before_file_;  // what a reading tried again goes back to
};

// How the inspection reads one file; read_list_file unless a caller needs
// to watch the readings.
using ListFileReader = std::function<std::expected<void, std::string>(const ListFileRef&, ListRowSink&)>;

// Answers "Canceled." once the flag is found set, checked after each path's
// expansion and before each kept file; a failed expansion or reading ends it
// with that error.
std::expected<ListInspection, std::string> inspect_list_files(const std::vector<std::string>& paths,
                                                              const std::atomic<bool>& cancel,
                                                              const StageReporter& report,
                                                              const ListFileReader& read = nullptr);

}  // namespace zarvo::cell_site_db
