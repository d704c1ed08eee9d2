/*
 * Turns the JSON arguments of an action into typed values. Member lookup goes through
 * member_or_null, which the list readers reach by way of array_or_null, and numbers are then
 * judged by signed_integer or non_negative_integer. The list readers drop elements that do not
 * fit, while the folder and list id readers answer a refusal text instead.
 */
#include "cellular/cell_site_db/arguments.hpp"

#include <charconv>
#include <filesystem>
#include <limits>

#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace {

// A null has no elements, so callers can loop over the answer without checking for a missing or
// wrong-kind member.
const json& array_or_null(const json& args, std::string_view key) {
  const json& value = member_or_null(args, key);
  static const json kNull;
  return value.is_array() ? value : kNull;
}

// A whole text such as "12", "+12" or "-12": no blanks, no lone sign.
std::optional<std::int64_t> integer_text(std::string_view text) {
  // from_chars takes a leading minus but no plus, so the plus is removed here. Without the check
  // for a following minus, "+-4" would then read as -4.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping before the end means trailing characters: "12 " stops at the blank and is refused. A
  // number too large for 64 bits sets the error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> signed_integer(const json& value) {
  // Must come before the is_number_integer test, which is also true for unsigned values:
  // 18446744073709551615 would otherwise come out as -1.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> non_negative_integer(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // An integer can be held as signed and still be zero or more, for instance when built from an
  // int in C++ and not parsed.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

const json& member_or_null(const json& args, std::string_view key) {
  // Static because a reference to it is returned. A found member is a reference into args, so args
  // must outlive its use.
  static const json kNull;
  if (!args.is_object()) return kNull;
  const auto found = args.find(key);
  return found == args.end() ? kNull : *found;
}

Outcome<std::string> read_database_folder(const json& args) {
  std::string folder = json_string_field(args, "folder");
  // Trimming only decides whether the folder is blank; the text is checked and returned with its
  // white space intact.
  if (text::trim_unicode_whitespace(folder).empty())
    return std::unexpected("No cell site database folder is set. Choose one in Settings, under Storage.");
  if (auto refusal = relative_folder_refusal(folder)) return std::unexpected(std::move(*refusal));
  return folder;
}

std::optional<std::string> relative_folder_refusal(const std::string& folder) {
  if (std::filesystem::path(folder).is_absolute()) return std::nullopt;
  return fmt::format("The cell site database folder {} is not a full path. Choose one in Settings, under Storage.",
                     json_text(json(folder)));
}

std::vector<std::string> read_text_list(const json& args, std::string_view key) {
  std::vector<std::string> texts;
  for (const auto& element : array_or_null(args, key))
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

std::vector<std::int64_t> read_integer_list(const json& args, std::string_view key) {
  std::vector<std::int64_t> numbers;
  for (const auto& element : array_or_null(args, key))
    if (const auto number = signed_integer(element)) numbers.push_back(*number);
  return numbers;
}

std::vector<std::uint64_t> read_position_list(const json& args, std::string_view key) {
  std::vector<std::uint64_t> positions;
  for (const auto& element : array_or_null(args, key))
    if (const auto position = non_negative_integer(element)) positions.push_back(*position);
  return positions;
}

Outcome<std::int64_t> read_list_id(const json& args) {
  const auto id = signed_integer(member_or_null(args, "id"));
  if (!id) return std::unexpected("Which list?");
  return *id;
}

std::uint64_t read_job_number(const json& args) {
  return non_negative_integer(member_or_null(args, "job")).value_or(0);
}

std::vector<LocateEntry> read_locate_entries(const json& args, std::string_view key) {
  std::vector<LocateEntry> entries;
  for (const auto& element : array_or_null(args, key)) {
    const json& id = member_or_null(element, "id");
    // The id may come as text here, unlike in read_list_id. An element that is no object yields a
    // null id and is skipped below.
    const auto list_id = id.is_string() ? integer_text(id.get_ref<const std::string&>()) : signed_integer(id);
    if (!list_id || !member_or_null(element, "cells").is_array()) continue;
    // An empty cells array still makes an entry, and elements of it that are no text are dropped.
    entries.push_back({*list_id, read_text_list(element, "cells")});
  }
  return entries;
}

}  // namespace zarvo::cell_site_db
