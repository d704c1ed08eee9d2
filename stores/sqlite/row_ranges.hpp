#pragma once
// Row-id ranges of a table, for reading one table on several threads at once,
// each range on a read-only connection of its own.
#include <cstdint>
#include <string_view>
#include <vector>

#include "stores/sqlite/connection.hpp"

namespace zarvo::stores::sqlite {

// The first and last row id of a range, both in it.
struct IdRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// The cores this process may run on.
std::uint64_t usable_cores();

// The most ranges a table is cut into, and the rows a range is given at
// least when a table is read on more than one thread.
inline constexpr std::uint64_t kMostRanges = 8;
inline constexpr std::uint64_t kRowsPerRange = 8'192;

// The table's row ids cut into ranges of `least` ids or more, at most one
// for each core the process may run on and kMostRanges: one range when they
// span fewer, none when the table is empty.
Result<std::vector<IdRange>> row_id_ranges(Connection& db, std::string_view table, std::uint64_t least);

}  // namespace zarvo::stores::sqlite
