#include "cellular/tower_dump/precision.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "cellular/tower_dump/store.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "stores/sqlite/row_ranges.hpp"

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

namespace {

// One group of located records: their carrier, radius and confidence, as
// the record columns give them.
struct Group {
  std::string carrier;
  double radius = 0;
  std::string confidence;
  bool operator==(const Group&) const = default;
};
struct GroupHash {
  std::size_t operator()(const Group& g) const {
    const std::size_t h = std::hash<std::string>()(g.carrier) * 31 + std::hash<double>()(g.radius);
    return h * 31 + std::hash<std::string>()(g.confidence);
  }
};
using GroupCounts = std::unordered_map<Group, std::uint64_t, GroupHash>;

// The located records of one range of row ids, counted by group; a record
// whose carrier, radius or confidence cannot be read is left out.
std::expected<GroupCounts, std::string> count_range(sqlite::Connection& db, sqlite::IdRange ids) {
  auto statement = db.prepare(kLocatedRecordsSql);
  if (!statement) return std::unexpected(std::move(statement.error().message));
  if (auto bound = statement->bind_all({ids.first, ids.last}); !bound)
    return std::unexpected(std::move(bound.error().message));
  GroupCounts counts;
  Group probe;  // its texts' buffers serve every row
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error().message));
    if (!*row) break;
    auto carrier = statement->text_view(0);
    auto radius = statement->number(1);
    auto confidence = statement->text_view(2);
    if (!carrier || !radius || !confidence) continue;
    probe.carrier.assign(*carrier);
    probe.radius = *radius;
    probe.confidence.assign(*confidence);
    if (auto found = counts.find(probe); found != counts.end())
      ++found->second;
    else
      counts.emplace(probe, 1);
  }
  return counts;
}

}  // namespace

// SQLite's GROUP BY sorts every located record before it counts; counted
// here, in ranges of row ids at once, each on a connection of its own, the
// few groups take a fraction of that.
std::expected<json, std::string> precision_summary(const std::string& store) {
  auto db = open_tower_dump_store(store);
  if (!db) return std::unexpected(std::move(db.error()));
  auto ranges = sqlite::row_id_ranges(*db, "records", sqlite::kRowsPerRange);
  if (!ranges) return std::unexpected(std::move(ranges.error().message));
  std::vector<std::expected<GroupCounts, std::string>> counted(ranges->size());
  {
    std::vector<std::jthread> threads;  // joined before the counts are read
    for (std::size_t i = 1; i < ranges->size(); ++i) {
      auto count = [&, i] {
        auto own = open_tower_dump_store(store);
        if (own)
          counted[i] = count_range(*own, (*ranges)[i]);
        else
          counted[i] = std::unexpected(std::move(own.error()));
      };
      try {
        threads.emplace_back(count);
      } catch (const std::system_error&) {
        count();
      }
    }
    if (!ranges->empty()) counted[0] = count_range(*db, ranges->front());
  }

  // Carrier, then label, both in byte order.
  std::map<std::string, std::map<std::string, std::uint64_t>> counts;
  for (auto& range : counted) {
    if (!range) return std::unexpected(std::move(range.error()));
    for (const auto& [group, count] : *range)
      counts[group.carrier][precision_label(group.carrier, group.radius, group.confidence)] += count;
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
