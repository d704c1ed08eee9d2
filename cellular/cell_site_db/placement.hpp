#pragma once
// The placement hash `h` of a place: FNV-1a 64 over the placement text, kept
// in SQLite as the signed integer with the same bits. Databases written under
// an older rule are re-hashed once, and places that then share carrier, cell
// and hash are merged into the lowest id.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/records.hpp"

namespace zarvo::cell_site_db {

// The value meta 'hash' holds once every `h` follows the current rule.
inline constexpr const char* kHashRule = "2";

// Every run of ASCII digits without its leading zeros ("007" → "7").
std::string normalise_digit_runs(std::string_view text);
// tech|lat|lon|azimuth|beamwidth|site id|site name|address|sector, with the
// numbers in fixed notation (6, 6, 1 and 1 decimals, ties to even).
std::string placement_text(const cellular::CellSite& site);
std::uint64_t fnv1a_64(std::string_view bytes);
std::uint64_t placement_hash(const cellular::CellSite& site);
// The hash as the `h` column stores it.
inline std::int64_t stored_hash(std::uint64_t hash) { return static_cast<std::int64_t>(hash); }

// Called with the number of places read, every 500,000.
using UpToDateProgress = std::function<void(std::uint64_t places)>;
// The callback the maintenance jobs pass: the count as the job's progress in
// the stage "Updating the database".
UpToDateProgress up_to_date_progress(std::function<void(const StageProgress&)> job_progress);

// Relocates stored paths, then, when the hash rule is not the current one,
// re-hashes every place in one transaction; answers the number of places
// merged away. A failure leaves the places, their key index and the rule as
// they were.
Outcome<std::uint64_t> bring_cell_site_db_up_to_date(sql::Connection& db, const UpToDateProgress& progress);

}  // namespace zarvo::cell_site_db
