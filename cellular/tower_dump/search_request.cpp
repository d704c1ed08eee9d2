/*
 * Turns a JSON value into a Search, or into a text that says which member is wrong and why. For
 * each kind of record a table lists the members, and read_record walks it and calls back with an
 * index that a switch sends to the reader for that member. Places and cells nest the same way
 * through read_list and read_map. The path grows on the way down, so a deep error reads
 * "`locations[0].radius_m` must be a number, not null". The first failure ends the reading and no
 * partly filled Search is returned.
 */
#include "cellular/tower_dump/search_request.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

#include <fmt/format.h>

namespace zarvo::tower_dump {

namespace {

using Read = std::expected<void, std::string>;

// What a value is, for the texts below.
std::string met(const json& value) {
  // Plain values are shown as sent, arrays and objects only named. A 2.0 where a count is wanted
  // gives "the number 2.0 (not an integer)".
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("the boolean {}", value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return fmt::format("the integer {}", value.dump());
    case json::value_t::number_float: return fmt::format("the number {} (not an integer)", value.dump());
    case json::value_t::string: return fmt::format("the string {}", json_text(value));
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

// The empty path stands for the outermost value, which has no name to quote.
std::string subject(const std::string& path) { return path.empty() ? "the request" : fmt::format("`{}`", path); }

std::unexpected<std::string> wrong_kind(const std::string& path, const json& value, std::string_view wanted) {
  return std::unexpected(fmt::format("{} must be {}, not {}", subject(path), wanted, met(value)));
}

// Members of the outermost value get no leading dot: "store", but "locations[0].id" further in.
std::string member_path(const std::string& path, std::string_view name) {
  return path.empty() ? std::string(name) : fmt::format("{}.{}", path, name);
}

Read read_text(const json& value, std::string& into, const std::string& path) {
  if (!value.is_string()) return wrong_kind(path, value, "a text");
  into = value.get<std::string>();
  return {};
}

Read read_flag(const json& value, bool& into, const std::string& path) {
  if (!value.is_boolean()) return wrong_kind(path, value, "true or false");
  into = value.get<bool>();
  return {};
}

// Whole numbers as the JSON text wrote them: the parser keeps a number with a
// fraction or an exponent as a float, whatever its value.
Read read_count(const json& value, std::uint64_t& into, const std::string& path) {
  // A whole number too large for 64 bits is parsed as a float, so 18446744073709551616 fails here
  // as a wrong kind and not below as out of range.
  if (!value.is_number_integer()) return wrong_kind(path, value, "a whole number from 0 to 18446744073709551615");
  // The parser keeps a whole number without a minus sign as unsigned, so the upper half of the
  // range comes through here. -1 takes the other branch and is out of range.
  if (value.is_number_unsigned()) {
    into = value.get<std::uint64_t>();
  } else {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value < 0) return std::unexpected(fmt::format("{} is out of range: {}", subject(path), signed_value));
    into = static_cast<std::uint64_t>(signed_value);
  }
  return {};
}

Read read_integer(const json& value, std::int64_t& into, const std::string& path) {
  if (!value.is_number_integer())
    return wrong_kind(path, value, "a whole number from -9223372036854775808 to 9223372036854775807");
  // Checked before the conversion, which would wrap: 9223372036854775808 would turn into a
  // negative number.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(fmt::format("{} is out of range: {}", subject(path), value.dump()));
  into = value.get<std::int64_t>();
  return {};
}

// Whole numbers are welcome too: 5 is read as 5.0.
Read read_number(const json& value, double& into, const std::string& path) {
  if (!value.is_number()) return wrong_kind(path, value, "a number");
  into = value.get<double>();
  return {};
}

Read read_optional_text(const json& value, std::optional<std::string>& into, const std::string& path) {
  // Null leaves `into` as it was, so in a fresh record it means the same as leaving the member
  // out.
  if (value.is_null()) return {};
  if (!value.is_string()) return wrong_kind(path, value, "a text or null");
  into = value.get<std::string>();
  return {};
}

Read read_optional_number(const json& value, std::optional<double>& into, const std::string& path) {
  if (value.is_null()) return {};
  if (!value.is_number()) return wrong_kind(path, value, "a number or null");
  into = value.get<double>();
  return {};
}

// Reads an array with `read_element`, which gets the element's index in its path: the third entry
// of `required` is named `required[2]`. `into` is emptied first; after a failure it holds the
// elements read before the bad one.
template <class T, class Element>
Read read_list(const json& value, std::vector<T>& into, const std::string& path, Element read_element) {
  if (!value.is_array()) return wrong_kind(path, value, "an array");
  into.clear();
  into.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    T element{};
    if (auto read = read_element(value[i], element, fmt::format("{}[{}]", path, i)); !read) return read;
    into.push_back(std::move(element));
  }
  return {};
}

// The counterpart of read_list for objects with free names. The key stands in the path as JSON
// text, quotes included, as in `precision_off["att"]`, so odd characters in a key stay readable in
// the error.
template <class Map, class Element>
Read read_map(const json& value, Map& into, const std::string& path, Element read_element) {
  if (!value.is_object()) return wrong_kind(path, value, "an object");
  into.clear();
  for (const auto& [key, member] : value.items()) {
    typename Map::mapped_type element{};
    if (auto read = read_element(member, element, fmt::format("{}[{}]", path, json_text(json(key)))); !read)
      return read;
    into.emplace(key, std::move(element));
  }
  return {};
}

Read read_texts(const json& value, std::vector<std::string>& into, const std::string& path) {
  return read_list(value, into, path, read_text);
}

// One row of a record's table. Its position is both the member's place in the array form and the
// index the record's switch goes by, so a table and its switch must change together.
struct MemberRule {
  std::string_view name;
  bool required;
};

// One record read by name or by position. `read_member` reads the member at
// a declared index. In an array every member up to the last required one
// must be given; `whole_array` asks for every member.
template <class R, std::size_t N, class ReadMember>
Read read_record(const json& value, R& into, const std::string& path, std::string_view what,
                 const std::array<MemberRule, N>& members, bool whole_array, ReadMember read_member) {
  if (value.is_array()) {
    // Ends one past the last required member, so an optional member that stands before a required
    // one must be given as well. A place needs 7 elements and may have 8; a search needs 2 and may
    // have 10; a cell position, read with `whole_array`, needs all 4.
    std::size_t needed = 0;
    for (std::size_t i = 0; i < N; ++i)
      if (whole_array || members[i].required) needed = i + 1;
    if (value.size() < needed || value.size() > N)
      return std::unexpected(fmt::format("{} has {} element{}, but {} has {} members", subject(path), value.size(),
                                         value.size() == 1 ? "" : "s", what, N));
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto read = read_member(i, value[i], into, member_path(path, members[i].name)); !read) return read;
    return {};
  }
  if (!value.is_object()) return wrong_kind(path, value, fmt::format("{} given as an object or an array", what));
  std::array<bool, N> given{};
  // The object's members come in byte order of their names.
  for (const auto& [name, member] : value.items()) {
    // A name that is not in the table finds no match and is passed over without an error.
    for (std::size_t i = 0; i < N; ++i) {
      if (members[i].name != name) continue;
      if (auto read = read_member(i, member, into, member_path(path, name)); !read) return read;
      given[i] = true;
      break;
    }
  }
  // Looked for only after the given members were read, so a bad member is reported before a
  // missing one. The table's order decides which missing one is named: an empty object read as a
  // search gives "`store` is missing". A required member given as null is not missing; its reader
  // judges it.
  for (std::size_t i = 0; i < N; ++i)
    if (members[i].required && !given[i])
      return std::unexpected(fmt::format("{} is missing", subject(member_path(path, members[i].name))));
  return {};
}

// As an object a cell may leave out the last two members. As an array it must give all four, with
// null for an unknown one, as in [1.5, 2.5, null, null].
constexpr std::array<MemberRule, 4> kCellAtMembers{
    {{"latitude", true}, {"longitude", true}, {"azimuth", false}, {"beamwidth", false}}};

Read read_cell_at(const json& value, cellular::CellSite& into, const std::string& path) {
  return read_record(value, into, path, "a cell position", kCellAtMembers, /*whole_array=*/true,
                     [](std::size_t i, const json& member, cellular::CellSite& cell, const std::string& at) -> Read {
                       switch (i) {
                         case 0: return read_number(member, cell.latitude, at);
                         case 1: return read_number(member, cell.longitude, at);
                         case 2: return read_optional_number(member, cell.azimuth, at);
                         default: return read_optional_number(member, cell.beamwidth, at);
                       }
                     });
}

constexpr std::array<MemberRule, 8> kPlaceMembers{{{"id", true},
                                                   {"latitude", true},
                                                   {"longitude", true},
                                                   {"radius_m", true},
                                                   {"from_utc", true},
                                                   {"to_utc", true},
                                                   {"sections", true},
                                                   {"cells", false}}};

Read read_place(const json& value, Place& into, const std::string& path) {
  return read_record(value, into, path, "a place", kPlaceMembers, /*whole_array=*/false,
                     [](std::size_t i, const json& member, Place& place, const std::string& at) -> Read {
                       switch (i) {
                         case 0: return read_text(member, place.id, at);
                         case 1: return read_number(member, place.latitude, at);
                         case 2: return read_number(member, place.longitude, at);
                         case 3: return read_number(member, place.radius_m, at);
                         case 4: return read_text(member, place.from_utc, at);
                         case 5: return read_text(member, place.to_utc, at);
                         // Signed 64-bit, the type in which all_device_records compares sections
                         // with the store's rows.
                         case 6: return read_list(member, place.sections, at, read_integer);
                         // Keyed by free names, so an error inside reads like
                         // "`locations[0].cells["a"].latitude` is missing".
                         default: return read_map(member, place.cells, at, read_cell_at);
                       }
                     });
}

// Only the first two must be given, and the rest keep the defaults of Search when left out. An
// array may stop anywhere after the second member, so a new member belongs at the end, or the
// arrays callers send would be read into the wrong members.
constexpr std::array<MemberRule, 10> kSearchMembers{{{"store", true},
                                                     {"locations", true},
                                                     {"facing_only", false},
                                                     {"min_locations", false},
                                                     {"required", false},
                                                     {"device", false},
                                                     {"query", false},
                                                     {"all_records", false},
                                                     {"ways", false},
                                                     {"precision_off", false}}};

}  // namespace

// Starts with the empty path, so a value of the wrong kind is reported as "the request".
std::expected<Search, std::string> read_search(const json& value) {
  Search search;
  auto read = read_record(value, search, "", "a search", kSearchMembers, /*whole_array=*/false,
                          [](std::size_t i, const json& member, Search& into, const std::string& at) -> Read {
                            switch (i) {
                              case 0: return read_text(member, into.store, at);
                              case 1: return read_list(member, into.locations, at, read_place);
                              case 2: return read_flag(member, into.facing_only, at);
                              case 3: return read_count(member, into.min_locations, at);
                              case 4: return read_texts(member, into.required, at);
                              case 5: return read_optional_text(member, into.device, at);
                              case 6: return read_optional_text(member, into.query, at);
                              case 7: return read_flag(member, into.all_records, at);
                              case 8: {
                                // Null leaves the default in place, while an empty array is stored
                                // as a list without entries.
                                if (member.is_null()) return {};
                                // read_texts would refuse other kinds too, but its text asks for
                                // "an array" and would not say that null is allowed.
                                if (!member.is_array()) return wrong_kind(at, member, "an array or null");
                                // Read into a list of its own, so `into.ways` is set only when all
                                // entries are texts.
                                std::vector<std::string> ways;
                                if (auto listed = read_texts(member, ways, at); !listed) return listed;
                                into.ways = std::move(ways);
                                return {};
                              }
                              // Maps a carrier to the precision labels switched off for it, which
                              // the search compares with those precision_label gives.
                              default: return read_map(member, into.precision_off, at, read_texts);
                            }
                          });
  if (!read) return std::unexpected(std::move(read.error()));
  return search;
}

}  // namespace zarvo::tower_dump
