#include "platform/net/ip_address.hpp"

#include <arpa/inet.h>

#include <charconv>

#include <fmt/format.h>

namespace zarvo::net {

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  // inet_pton reads up to a NUL, which must not end the text early.
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(text);
  IpAddress address;
  if (inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) {
    address.family = IpFamily::V4;
    return address;
  }
  address = IpAddress{};
  if (inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) {
    address.family = IpFamily::V6;
    return address;
  }
  return std::nullopt;
}

IpAddress without_ipv4_mapping(const IpAddress& address) {
  if (address.family != IpFamily::V6) return address;
  for (int i = 0; i < 10; ++i)
    if (address.bytes[i] != 0) return address;
  if (address.bytes[10] != 0xff || address.bytes[11] != 0xff) return address;
  IpAddress v4;
  for (int i = 0; i < 4; ++i) v4.bytes[i] = address.bytes[12 + i];
  return v4;
}

std::string canonical_text(const IpAddress& address) {
  const auto& b = address.bytes;
  if (address.family == IpFamily::V4) return fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
  std::array<unsigned, 8> groups{};
  for (int i = 0; i < 8; ++i) groups[i] = (unsigned(b[2 * i]) << 8) | b[2 * i + 1];
  int best_start = -1, best_length = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j;
  }
  // A single zero group is written as 0, never shortened.
  if (best_length < 2) best_start = -1;
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += fmt::format("{:x}", groups[i]);
  }
  return out;
}

bool IpNetwork::contains(const IpAddress& address) const {
  if (address.family != base.family) return false;
  const unsigned whole = prefix_length / 8, rest = prefix_length % 8;
  for (unsigned i = 0; i < whole; ++i)
    if (address.bytes[i] != base.bytes[i]) return false;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (address.bytes[whole] & mask) == (base.bytes[whole] & mask);
}

std::optional<IpNetwork> parse_ip_network(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto base = parse_ip_address(text.substr(0, slash));
  if (!base) return std::nullopt;
  const std::string_view digits = text.substr(slash + 1);
  unsigned length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (length > (base->family == IpFamily::V4 ? 32u : 128u)) return std::nullopt;
  return IpNetwork{*base, length};
}

}  // namespace zarvo::net
