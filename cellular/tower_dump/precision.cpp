#include "cellular/tower_dump/precision.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "cellular/tower_dump/store.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::tower_dump {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The signed whole number a metre label gives, when it is one.
std::optional<std::int64_t> metres_of(std::string_view label) {
  constexpr std::string_view kUnit = " m";
  if (!label.ends_with(kUnit)) return std::nullopt;
  std::string_view number = label.substr(0, label.size() - kUnit.size());
  const bool negative = number.starts_with('-');
  if (negative || number.starts_with('+')) number.remove_prefix(1);
  if (!all_digits(number)) return std::nullopt;
  // Read with its sign, so that the most negative number still fits.
  const std::string signed_text = negative ? "-" + std::string(number) : std::string(number);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

std::int64_t rounded_metres(double radius_m) {
  const double rounded = std::round(radius_m);  // halves away from zero
  // 2^63 is the first double past the largest 64-bit integer.
  if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(rounded);
}

}  // namespace

std::string precision_label(std::string_view carrier, double radius_m, std::string_view confidence) {
  if (radius_m > 0) return fmt::format("{} m", rounded_metres(radius_m));
  if (carrier == "att") return "Accuracy unknown";
  const std::string_view trimmed = text::trim_unicode_whitespace(confidence);
  if (trimmed.empty()) return "";
  std::size_t first = 0;
  text::next_code_point(trimmed, first);
  return text::unicode_upper(trimmed.substr(0, first)) + std::string(trimmed.substr(first));
}

PrecisionSortKey precision_sort_key(std::string_view label) {
  if (auto metres = metres_of(label)) return {0, *metres, ""};
  if (label == "High") return {1, 0, ""};
  if (label == "Medium") return {1, 1, ""};
  if (label == "Low") return {1, 2, ""};
  if (!label.empty()) return {2, 0, std::string(label)};
  return {3, 0, ""};
}

std::expected<json, std::string> precision_summary(const std::string& store) {
  auto db = open_tower_dump_store(store);
  if (!db) return std::unexpected(std::move(db.error()));
  auto statement = db->prepare(kPrecisionGroupsSql);
  if (!statement) return std::unexpected(std::move(statement.error().message));

  // Carrier, then label, both in byte order.
  std::map<std::string, std::map<std::string, std::uint64_t>> counts;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error().message));
    if (!*row) break;
    auto carrier = statement->text(0);
    auto radius = statement->number(1);
    auto confidence = statement->text_view(2);
    auto count = statement->integer(3);
    if (!carrier || !radius || !confidence || !count) continue;
    std::string label = precision_label(*carrier, *radius, *confidence);
    counts[std::move(*carrier)][std::move(label)] += static_cast<std::uint64_t>(std::max<std::int64_t>(*count, 0));
  }

  json reply = json::object();
  for (const auto& [carrier, labels] : counts) {
    std::vector<std::pair<const std::string*, std::uint64_t>> listed;
    for (const auto& [label, count] : labels) listed.emplace_back(&label, count);
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
      return precision_sort_key(*a.first) < precision_sort_key(*b.first);
    });
    json entries = json::array();
    for (const auto& [label, count] : listed) entries.push_back({{"count", count}, {"key", *label}});
    reply[carrier] = std::move(entries);
  }
  return reply;
}

}  // namespace zarvo::tower_dump
