#pragma once
// Cell identifiers as carrier lists write them and as the database stores
// them, with the small vocabularies that go with them: technologies, the
// carriers of PLMNs, node multipliers and list dates. Nothing here fails: a
// row or a text that cannot be read gives nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site.hpp"
#include "cellular/cell_site_db/intake/list_header.hpp"

namespace zarvo::cell_site_db {

// One cell read from a list row: its site (the cell in stored form, never
// empty and never "0"; one of the five technologies; degrees rounded to 7
// decimals) with the PLMN and list date the row gives.
struct CellRow {
  cellular::CellSite site;
  std::string plmn;
  std::string list_date;

  bool operator==(const CellRow&) const = default;
};

// One data row of a list read through its header; nothing when the row gives
// no usable cell. The carrier only chooses the NR node multiplier.
std::optional<CellRow> cell_from_list_row(const ColumnMap& map, const std::vector<std::string>& row,
                                          std::string_view carrier);
// The second try for a row wider than its header: an unquoted comma in the
// site name, address or city split one cell in two or more. Gives the cell
// with the row as rebuilt, whose other columns are then the ones to keep.
struct RepairedListRow {
  CellRow cell;
  std::vector<std::string> cells;
};
std::optional<RepairedListRow> read_list_row_cells(const ColumnMap& map, const std::vector<std::string>& row,
                                                   std::string_view carrier);

// The stored form of an identifier a user typed or pasted; empty when it is
// no identifier.
std::string normalise_cell_id(std::string_view text);
// The node identifiers ("enb:N", "gnb:N") among the texts, normalised, in order.
std::vector<std::string> node_ids(const std::vector<std::string>& texts);

std::optional<std::string_view> carrier_of_plmn(std::string_view plmn);
// The technology a list's technology cell names, or empty.
std::string_view tech_from_text(std::string_view text);
// The text when it is exactly one of the five technology names, else empty.
std::string_view canonical_tech(std::string_view text);
// "YYYY-MM-DD" of a real day, or "YYYY-MM".
bool is_valid_as_of(std::string_view text);

// A node's cells are numbered node × M + cell number.
std::uint64_t node_multiplier(std::string_view tech, std::string_view carrier);

// Building blocks of the readings above.

// The trimmed text of the kind's cell; empty when the header lacks the kind,
// the row is short, or the cell holds a word lists use for "nothing".
std::string_view column_text(const ColumnMap& map, const std::vector<std::string>& row, ColumnKind kind);
// A finite decimal number, after leading apostrophes (a spreadsheet's
// text-forcing mark) and blanks.
std::optional<double> list_number(std::string_view text);
// Empty when the text is a number in scientific notation: an identifier a
// spreadsheet has mangled, whose digits are lost.
std::string_view blank_if_scientific(std::string_view text);
std::string_view strip_leading_zeros(std::string_view text);
std::string compact_alnum(std::string_view text);
std::string normalise_compound_id(std::string_view text);
std::string cdma_cell_id(std::string_view market, std::string_view switch_key, std::string_view site,
                         std::string_view sector);

}  // namespace zarvo::cell_site_db
