#include "stores/record_time.hpp"

#include <array>

#include "platform/text/utf8.hpp"
#include "platform/time/date_text.hpp"
#include "platform/time/local_zone.hpp"

namespace zarvo::stores {

namespace {

struct TimeReading {
  std::int64_t seconds = 0;
  bool date_only = false;
};

// A wall-clock time of the local zone: a time that occurs twice is the
// earlier instant; one skipped by the clock moving forward is taken an hour
// later, and reads as nothing when that does not occur either.
std::optional<std::int64_t> local_seconds(const time::CivilTime& wall) {
  const std::int64_t as_utc = time::unix_seconds(wall);
  const date::time_zone* zone = time::local_time_zone();
  if (!zone) return as_utc;
  for (std::int64_t shift : {0, 3600}) {
    const date::local_seconds local{std::chrono::seconds(as_utc + shift)};
    date::local_info info;
    try {
      info = zone->get_info(local);
    } catch (const std::exception&) {
      return as_utc;  // the zone's data cannot be read: as if there were no zone
    }
    if (info.result != date::local_info::nonexistent) return as_utc + shift - info.first.offset.count();
  }
  return std::nullopt;
}

bool ends_with_blank_utc(std::string_view s) {
  if (s.size() < 4 || s[s.size() - 4] != ' ') return false;
  return text::ascii_lower(s.substr(s.size() - 3)) == "utc";
}

std::optional<TimeReading> read_record_time(std::string_view raw) {
  std::string s(text::trim_unicode_whitespace(raw));
  if (s.empty()) return std::nullopt;
  if (text::ascii_lower(s).find("zone unresolved") != std::string::npos) return std::nullopt;
  if (ends_with_blank_utc(s)) s.replace(s.size() - 4, 4, "Z");

  std::string first_blank_as_t = s;
  if (auto blank = first_blank_as_t.find(' '); blank != std::string::npos) first_blank_as_t[blank] = 'T';
  if (auto r = time::read_rfc3339(first_blank_as_t)) return TimeReading{time::utc_seconds(*r)};

  for (std::string_view pattern :
       {"%Y-%m-%dT%H:%M:%S%.f%z", "%Y-%m-%d %H:%M:%S%.f%z", "%Y-%m-%d %H:%M:%S%.f %z", "%Y-%m-%dT%H:%M:%S%.f %z"}) {
    if (auto r = time::read_date_pattern(s, pattern)) return TimeReading{time::utc_seconds(*r)};
  }
  for (std::string_view pattern : {"%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M:%S%.f"}) {
    if (auto r = time::read_date_pattern(s, pattern)) {
      auto seconds = local_seconds(r->time);
      if (!seconds) return std::nullopt;
      return TimeReading{*seconds};
    }
  }
  if (auto r = time::read_date_pattern(s, "%Y-%m-%d")) return TimeReading{time::unix_seconds(r->time), true};
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parse_record_time(std::string_view text) {
  auto r = read_record_time(text);
  if (!r) return std::nullopt;
  return r->seconds * 1000;
}

std::optional<RangeBound> parse_range_bound(std::string_view raw) {
  std::string_view bound = text::trim_unicode_whitespace(raw);
  while (!bound.empty() && (bound.back() == 'Z' || bound.back() == 'z')) bound.remove_suffix(1);
  if (bound.empty()) return std::nullopt;
  auto r = read_record_time(std::string(bound) + "Z");
  if (!r) r = read_record_time(bound);
  if (!r) return std::nullopt;

  // Compared in UTC, whatever zone the bound was written in, so exact keys
  // and instants read from other keys meet the same bound.
  const time::CivilTime utc = time::civil_from_unix_seconds(r->seconds);
  RangeBound out;
  out.first_ms = r->seconds * 1000;
  if (r->date_only) {
    out.text = time::format_date(utc);
    out.last_ms = out.first_ms + 86'400'000 - 1;
  } else {
    out.text = time::format_date_time(utc);
    out.last_ms = out.first_ms + 999;
  }
  return out;
}

}  // namespace zarvo::stores
