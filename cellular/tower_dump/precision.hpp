#pragma once
// Precision ratings of located records: the label a record's estimate radius
// and confidence give, the order labels list in, and the count of a store's
// located records under each label by carrier.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace zarvo::tower_dump {

// "{n} m" for a radius above 0 (rounded half away from zero, held to the
// largest 64-bit integer); else "Accuracy unknown" for the carrier "att";
// else the trimmed confidence with its first character upper-cased (full
// mapping, so it may grow), or the empty text.
std::string precision_label(std::string_view carrier, double radius_m, std::string_view confidence);

// Metre labels by their number, then "High", "Medium", "Low", then every
// other label by its bytes, then the empty label.
struct PrecisionSortKey {
  int rank = 0;
  std::int64_t number = 0;
  std::string text;
  auto operator<=>(const PrecisionSortKey&) const = default;
};
PrecisionSortKey precision_sort_key(std::string_view label);

// {carrier: [{count, key}, ...]} over the records with both est_lat and
// est_lon, carriers in byte order and each one's labels in the order of
// precision_sort_key (equal keys by their bytes). Rows of a wrong kind, and
// rows without a carrier, are left out. A store that cannot be opened fails
// with "The tower dump records could not be opened: {}"; a statement that
// cannot be prepared or stepped fails with SQLite's text, so that a scan cut
// short never answers as a whole one.
std::expected<json, std::string> precision_summary(const std::string& store);

}  // namespace zarvo::tower_dump
