#pragma once
// A row sink for the tests of list readers: it records every call in order,
// accepts every header but the first ones it is told to refuse, and can stop
// the reading at a chosen data row with a stop text (or any error).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cellular/cell_site_db/intake/list_sink.hpp"

namespace zarvo::cell_site_db::testing {

struct SinkCall {
  enum class Kind { header, position, row };
  Kind kind = Kind::row;
  ListCells cells;    // header and row
  std::string sheet;  // position
  std::uint64_t row = 0;

  static SinkCall header(ListCells cells) { return {Kind::header, std::move(cells), {}, 0}; }
  static SinkCall position(std::string sheet, std::uint64_t row) { return {Kind::position, {}, std::move(sheet), row}; }
  static SinkCall data(ListCells cells) { return {Kind::row, std::move(cells), {}, 0}; }
  bool operator==(const SinkCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SinkCall& call) {
  switch (call.kind) {
    case SinkCall::Kind::header: out << "header"; break;
    case SinkCall::Kind::position: return out << "position(" << call.sheet << ", " << call.row << ")";
    case SinkCall::Kind::row: out << "row"; break;
  }
  out << "[";
  for (std::size_t i = 0; i < call.cells.size(); ++i) out << (i ? "|" : "") << call.cells[i];
  return out << "]";
}

class RecordingSink : public ListRowSink {
 public:
  // How many header offers to refuse before accepting one.
  std::size_t refuse_headers = 0;
  // The accept_row call of this 1-based number answers `stop_text`.
  std::optional<std::size_t> stop_at_row;
  std::string stop_text{kListReadEnough};

  std::vector<SinkCall> calls;

  bool accept_header(const ListCells& cells) override {
    calls.push_back(SinkCall::header(cells));
    if (refused_ == refuse_headers) return true;
    ++refused_;
    return false;
  }
  std::expected<void, std::string> accept_row(const ListCells& cells) override {
    calls.push_back(SinkCall::data(cells));
    ++rows_;
    if (stop_at_row && rows_ == *stop_at_row) return std::unexpected(stop_text);
    return {};
  }
  void note_position(std::string_view sheet, std::uint64_t row) override {
    calls.push_back(SinkCall::position(std::string(sheet), row));
  }
  // Forgets the file's calls, as a sink that rolls back what a file gave.
  void restart_file() override {
    calls.clear();
    rows_ = 0;
    refused_ = 0;
    ++restarts;
  }
  std::size_t restarts = 0;

 private:
  std::size_t rows_ = 0;
  std::size_t refused_ = 0;
};

}  // namespace zarvo::cell_site_db::testing
