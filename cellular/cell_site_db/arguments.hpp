#pragma once
// How the actions of the `cell_site_db` command read their arguments from
// the one object they are given. Most readers never refuse: a value of the
// wrong kind reads as nothing, so the action goes on with its default.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/database.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

// The value when it is an integer within the signed 64-bit range.
std::optional<std::int64_t> signed_integer(const json& value);
// The value when it is a non-negative integer within the unsigned 64-bit
// range.
std::optional<std::uint64_t> non_negative_integer(const json& value);
// The member `key`, or null when it is missing.
const json& member_or_null(const json& args, std::string_view key);

// "folder" untrimmed; refused when it is no text, empty or only white space,
// or not a full path.
Outcome<std::string> read_database_folder(const json& args);
// The refusal of a database folder that is not a full path: it would name a
// folder of the program's working folder, whichever that is at the time.
std::optional<std::string> relative_folder_refusal(const std::string& folder);
// The texts of an array, in order; anything else is skipped.
std::vector<std::string> read_text_list(const json& args, std::string_view key);
// The signed 64-bit integers of an array, in order.
std::vector<std::int64_t> read_integer_list(const json& args, std::string_view key);
// The non-negative integers of an array, in order.
std::vector<std::uint64_t> read_position_list(const json& args, std::string_view key);
// "id" as a signed 64-bit integer; refused with "Which list?" otherwise.
Outcome<std::int64_t> read_list_id(const json& args);
// "job" as a non-negative integer; anything else is 0, which no job has.
std::uint64_t read_job_number(const json& args);

// One element of the lists a locate job is given: a list and the cells asked
// for.
struct LocateEntry {
  std::int64_t list_id = 0;
  std::vector<std::string> cells;
  bool operator==(const LocateEntry&) const = default;
};
// The elements whose "id" is a signed 64-bit integer, as a number or as a
// text that reads whole as one (an optional sign, then digits), and whose
// "cells" is an array; the others are skipped.
std::vector<LocateEntry> read_locate_entries(const json& args, std::string_view key);

// The member (null when missing) through `decode`; a value that does not fit
// refuses the action with `refusal`, whose {} is what did not fit.
template <class Decode>
auto read_typed_record(const json& args, std::string_view key, Decode&& decode, std::string_view refusal)
    -> Outcome<typename decltype(decode(args))::value_type> {
  auto record = decode(member_or_null(args, key));
  if (!record) return std::unexpected(fmt::format(fmt::runtime(refusal), record.error()));
  return std::move(*record);
}

}  // namespace zarvo::cell_site_db
