/*
 * Cuts a table's row ids into adjoining ranges of equal width, the last one also taking the
 * remainder of the division. Only the lowest and the highest id are read, so gaps in the ids can
 * leave some ranges with fewer rows.
 */
#include "stores/sqlite/row_ranges.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

namespace zarvo::stores::sqlite {

std::uint64_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::uint64_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

Result<std::vector<IdRange>> row_id_ranges(Connection& db, std::string_view table, std::uint64_t least) {
  // The name goes into the SQL as it stands, so it must arrive quoted where it needs quotes.
  auto ends = db.prepare(fmt::format("SELECT (SELECT min(rowid) FROM {0}), (SELECT max(rowid) FROM {0})", table));
  if (!ends) return std::unexpected(std::move(ends.error()));
  auto stepped = ends->step();
  if (!stepped) return std::unexpected(std::move(stepped.error()));
  if (!*stepped || ends->column_is_null(0)) return std::vector<IdRange>{};
  auto low = ends->integer(0);
  if (!low) return std::unexpected(std::move(low.error()));
  auto high = ends->integer(1);
  if (!high) return std::unexpected(std::move(high.error()));
  // Counted in unsigned numbers, which hold any span of ids.
  const std::uint64_t span = static_cast<std::uint64_t>(*high) - static_cast<std::uint64_t>(*low) + 1;
  // With ids 1 to 20,000 and `least` 8,192 this gives 2 ranges on two or more cores: 1 to 10,000
  // and 10,001 to 20,000.
  const std::uint64_t count = std::clamp<std::uint64_t>(span / least, 1, std::min(kMostRanges, usable_cores()));
  auto first_id = [&](std::uint64_t at) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(*low) + span / count * at);
  };
  std::vector<IdRange> ranges;
  for (std::uint64_t i = 0; i < count; ++i)
    ranges.push_back({first_id(i), i + 1 == count ? *high : first_id(i + 1) - 1});
  return ranges;
}

}  // namespace zarvo::stores::sqlite
