#pragma once
// The row sink of the list-reading benchmarks: it accepts the first header
// offered and only counts what it is given, so that the reader is what is
// measured.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "cellular/cell_site_db/intake/list_sink.hpp"

namespace zarvo::bench {

class CountingSink final : public cell_site_db::ListRowSink {
 public:
  std::uint64_t rows = 0, cells = 0;
  bool accept_header(const cell_site_db::ListCells&) override { return true; }
  std::expected<void, std::string> accept_row(const cell_site_db::ListCells& row) override {
    ++rows;
    cells += row.size();
    return {};
  }
  void note_position(std::string_view, std::uint64_t) override {}
  void restart_file() override { rows = cells = 0; }
};

}  // namespace zarvo::bench
