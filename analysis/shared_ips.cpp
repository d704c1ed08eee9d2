#include "analysis/shared_ips.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "analysis/content_search.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/date_text.hpp"

namespace zarvo::analysis {

namespace {

[[noreturn]] void refuse(std::string text) { throw std::invalid_argument(std::move(text)); }

std::string text_member(const json& value) {
  if (!value.is_string()) refuse(fmt::format("invalid type: {}, expected a string", json_type_description(value)));
  return value.get<std::string>();
}

std::optional<std::string> optional_text_member(const json& value) {
  if (value.is_null()) return std::nullopt;
  return text_member(value);
}

std::optional<std::int64_t> optional_time_member(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT64_MAX)) refuse(fmt::format("invalid value: integer `{}`, expected i64", v));
    return static_cast<std::int64_t>(v);
  }
  refuse(fmt::format("invalid type: {}, expected i64", json_type_description(value)));
}

// The members of a record given as an array, at most `count` of them.
const json& array_record(const json& value, std::size_t count, const char* name) {
  if (value.size() > count)
    refuse(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), name, count));
  if (value.empty()) refuse(fmt::format("invalid length 0, expected struct {} with {} elements", name, count));
  return value;
}

const json& object_record(const json& value, const char* name) {
  if (!value.is_object())
    refuse(fmt::format("invalid type: {}, expected struct {}", json_type_description(value), name));
  return value;
}

const json kNull = nullptr;

const json& member_or_null(const json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}

// ---- addresses -------------------------------------------------------------

const std::vector<net::IpNetwork>& non_public_networks() {
  static const std::vector<net::IpNetwork> networks = [] {
    std::vector<net::IpNetwork> out;
    for (const char* text :
         {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12", "192.0.2.0/24",
          "192.168.0.0/16", "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4", "255.255.255.255/32", "::/128",
          "::1/128", "2001:db8::/32", "fe80::/10", "fc00::/7", "ff00::/8"})
      out.push_back(*net::parse_ip_network(text));
    return out;
  }();
  return networks;
}

bool is_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<net::IpAddress> address_with_port_removed(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '[') {
    const auto close = text.find(']', 1);
    if (close == std::string_view::npos) return std::nullopt;
    auto address = net::parse_ip_address(text.substr(1, close - 1));
    if (!address || address->family != net::IpFamily::V6) return std::nullopt;
    return address;
  }
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || !is_ascii_digits(text.substr(colon + 1))) return std::nullopt;
  return net::parse_ip_address(text.substr(0, colon));
}

struct AddressHash {
  std::size_t operator()(const net::IpAddress& a) const {
    std::uint64_t high = 0, low = 0;
    std::memcpy(&high, a.bytes.data(), 8);
    std::memcpy(&low, a.bytes.data() + 8, 8);
    std::uint64_t h =
        (high * 0x9E3779B97F4A7C15ull) ^ (low * 0xC2B2AE3D27D4EB4Full) ^ static_cast<std::uint64_t>(a.family);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// ---- gathering -------------------------------------------------------------

struct Use {
  net::IpAddress address;
  std::optional<std::int64_t> time;
  std::string label;
};

// The back end writes time_sort as "%Y-%m-%dT%H:%M:%S" in UTC; any other
// text, the undated markers among them, is an undated use.
std::optional<std::int64_t> time_sort_seconds(std::string_view text) {
  auto reading = time::read_date_pattern(text, "%Y-%m-%dT%H:%M:%S");
  if (!reading) return std::nullopt;
  return time::unix_seconds(reading->time);
}

void keep(std::vector<Use>& uses, std::string_view ip, std::optional<std::int64_t> time, std::string_view label) {
  if (auto address = shared_ip_address(ip))
    uses.push_back(Use{*address, time, std::string(text::trim_unicode_whitespace(label))});
}

// Every use of a store, or nothing when any part of it cannot be read.
std::optional<std::vector<Use>> store_uses(const std::string& path) {
  auto db = open_store_read_only(path);
  if (!db) return std::nullopt;
  auto statement = db->prepare("SELECT ip, time_sort, source, kind FROM ip_logs");
  if (!statement) return std::nullopt;
  std::vector<Use> uses;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::nullopt;
    if (!*row) return uses;
    auto ip = statement->text_view(0);
    auto time_sort = statement->text_view(1);
    auto source = statement->text_view(2);
    auto kind = statement->text_view(3);
    if (!ip || !time_sort || !source || !kind) return std::nullopt;
    keep(uses, *ip, time_sort_seconds(*time_sort), text::trim_unicode_whitespace(*source).empty() ? *kind : *source);
  }
}

// ---- tallying and the reply ------------------------------------------------

struct ProfileTally {
  std::size_t position = 0;
  std::uint64_t count = 0;
  std::vector<IpUse> uses;
};

// One entry per profile position that used the address, in position order.
using AddressTally = std::vector<ProfileTally>;

struct Dated {
  std::int64_t time;
  std::size_t position;
};

SharedIpAddress shared_address(const net::IpAddress& address, AddressTally& tally,
                               const std::vector<IpProfileInput>& profiles) {
  SharedIpAddress out;
  out.ip = net::canonical_text(address);
  std::vector<Dated> timeline;
  for (auto& entry : tally) {
    SharedIpProfile profile;
    profile.key = profiles[entry.position].key;
    profile.count = entry.count;
    for (const auto& use : entry.uses) {
      if (!use.time) continue;
      profile.first = profile.first ? std::min(*profile.first, *use.time) : *use.time;
      profile.last = profile.last ? std::max(*profile.last, *use.time) : *use.time;
      timeline.push_back(Dated{*use.time, entry.position});
    }
    std::stable_sort(entry.uses.begin(), entry.uses.end(), [](const IpUse& a, const IpUse& b) {
      if (a.time && b.time) return *a.time < *b.time;
      return a.time.has_value() && !b.time.has_value();
    });
    if (entry.uses.size() > kUsesPerProfile) entry.uses.resize(kUsesPerProfile);
    profile.uses = std::move(entry.uses);
    out.profiles.push_back(std::move(profile));
  }
  std::stable_sort(out.profiles.begin(), out.profiles.end(), [](const SharedIpProfile& a, const SharedIpProfile& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.key < b.key;
  });

  std::sort(timeline.begin(), timeline.end(), [](const Dated& a, const Dated& b) {
    return a.time != b.time ? a.time < b.time : a.position < b.position;
  });
  std::optional<std::size_t> best;
  std::uint64_t best_gap = 0;
  for (std::size_t i = 1; i < timeline.size(); ++i) {
    if (timeline[i].position == timeline[i - 1].position) continue;
    // Exact in unsigned arithmetic, as the later time is never the smaller.
    const std::uint64_t gap =
        static_cast<std::uint64_t>(timeline[i].time) - static_cast<std::uint64_t>(timeline[i - 1].time);
    if (!best || gap < best_gap) best = i, best_gap = gap;
  }
  if (best) {
    const Dated& earlier = timeline[*best - 1];
    const Dated& later = timeline[*best];
    out.closest_gap_seconds = best_gap;
    out.closest = ClosestIpUses{profiles[earlier.position].key, earlier.time, profiles[later.position].key, later.time};
  }
  return out;
}

ordered_json optional_json(const std::optional<std::int64_t>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

void from_json(const json& value, IpEvent& event) {
  if (value.is_array()) {
    const json& members = array_record(value, 3, "IpEvent");
    event = IpEvent{text_member(members[0]), members.size() > 1 ? optional_time_member(members[1]) : std::nullopt,
                    members.size() > 2 ? optional_text_member(members[2]) : std::nullopt};
    return;
  }
  const json& object = object_record(value, "IpEvent");
  auto ip = object.find("ip");
  if (ip == object.end()) refuse("missing field `ip`");
  event = IpEvent{text_member(*ip), optional_time_member(member_or_null(object, "time")),
                  optional_text_member(member_or_null(object, "source"))};
}

void from_json(const json& value, IpProfileInput& profile) {
  auto events_of = [](const json& events) {
    if (!events.is_array()) refuse(fmt::format("invalid type: {}, expected a sequence", json_type_description(events)));
    return events.get<std::vector<IpEvent>>();
  };
  if (value.is_array()) {
    const json& members = array_record(value, 3, "IpProfileInput");
    profile =
        IpProfileInput{text_member(members[0]), members.size() > 1 ? events_of(members[1]) : std::vector<IpEvent>{},
                       members.size() > 2 ? optional_text_member(members[2]) : std::nullopt};
    return;
  }
  const json& object = object_record(value, "IpProfileInput");
  auto key = object.find("key");
  if (key == object.end()) refuse("missing field `key`");
  auto events = object.find("events");
  profile = IpProfileInput{text_member(*key), events == object.end() ? std::vector<IpEvent>{} : events_of(*events),
                           optional_text_member(member_or_null(object, "store_path"))};
}

std::optional<net::IpAddress> shared_ip_address(std::string_view text) {
  const std::string_view trimmed = text::trim_unicode_whitespace(text);
  auto address = net::parse_ip_address(trimmed);
  if (!address) address = address_with_port_removed(trimmed);
  if (!address) return std::nullopt;
  const net::IpAddress plain = net::without_ipv4_mapping(*address);
  for (const auto& network : non_public_networks())
    if (network.contains(plain)) return std::nullopt;
  return plain;
}

SharedIpReport find_shared_ips(const std::vector<IpProfileInput>& profiles) {
  SharedIpReport report;
  std::unordered_map<net::IpAddress, AddressTally, AddressHash> tallies;
  for (std::size_t position = 0; position < profiles.size(); ++position) {
    const IpProfileInput& profile = profiles[position];
    std::optional<std::vector<Use>> uses;
    if (profile.store_path && !profile.store_path->empty()) {
      uses = store_uses(*profile.store_path);
      if (!uses) report.unreadable.push_back(profile.key);
    }
    if (!uses) {
      uses.emplace();
      for (const auto& event : profile.events) keep(*uses, event.ip, event.time, event.source.value_or(""));
    }
    for (auto& use : *uses) {
      AddressTally& tally = tallies[use.address];
      // Positions arrive in order, so this profile's entry is the last one.
      if (tally.empty() || tally.back().position != position) tally.push_back(ProfileTally{position, 0, {}});
      ++tally.back().count;
      tally.back().uses.push_back(IpUse{use.time, std::move(use.label)});
    }
  }

  for (auto& [address, tally] : tallies)
    if (tally.size() >= 2) report.shared.push_back(shared_address(address, tally, profiles));
  std::sort(report.shared.begin(), report.shared.end(), [](const SharedIpAddress& a, const SharedIpAddress& b) {
    if (a.profiles.size() != b.profiles.size()) return a.profiles.size() > b.profiles.size();
    if (a.closest_gap_seconds.has_value() != b.closest_gap_seconds.has_value())
      return a.closest_gap_seconds.has_value();
    if (a.closest_gap_seconds && *a.closest_gap_seconds != *b.closest_gap_seconds)
      return *a.closest_gap_seconds < *b.closest_gap_seconds;
    return a.ip < b.ip;
  });
  return report;
}

shell::WrittenJson written_report(const SharedIpReport& report) {
  ordered_json shared = ordered_json::array();
  for (const auto& address : report.shared) {
    ordered_json profiles = ordered_json::array();
    for (const auto& profile : address.profiles) {
      ordered_json uses = ordered_json::array();
      for (const auto& use : profile.uses) {
        ordered_json entry = ordered_json::object();
        entry["time"] = optional_json(use.time);
        entry["source"] = use.source;
        uses.push_back(std::move(entry));
      }
      ordered_json entry = ordered_json::object();
      entry["key"] = profile.key;
      entry["count"] = profile.count;
      entry["first"] = optional_json(profile.first);
      entry["last"] = optional_json(profile.last);
      entry["uses"] = std::move(uses);
      profiles.push_back(std::move(entry));
    }
    ordered_json entry = ordered_json::object();
    entry["ip"] = address.ip;
    entry["profiles"] = std::move(profiles);
    entry["closest_gap_seconds"] =
        address.closest_gap_seconds ? ordered_json(*address.closest_gap_seconds) : ordered_json(nullptr);
    if (address.closest) {
      ordered_json closest = ordered_json::object();
      closest["first_key"] = address.closest->first_key;
      closest["first_time"] = address.closest->first_time;
      closest["second_key"] = address.closest->second_key;
      closest["second_time"] = address.closest->second_time;
      entry["closest"] = std::move(closest);
    } else {
      entry["closest"] = nullptr;
    }
    shared.push_back(std::move(entry));
  }
  ordered_json out = ordered_json::object();
  out["shared"] = std::move(shared);
  out["unreadable"] = report.unreadable;
  return shell::written_json(out);
}

}  // namespace zarvo::analysis
