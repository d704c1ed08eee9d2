#pragma once
// IP addresses and networks: reading them in standard notation, writing an
// address's canonical text, and testing whether a network holds an address.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::net {

enum class IpFamily { V4, V6 };

struct IpAddress {
  IpFamily family = IpFamily::V4;
  // Network byte order; an IPv4 address uses the first four bytes, the rest
  // stay zero so that equal addresses compare equal.
  std::array<std::uint8_t, 16> bytes{};

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// The whole text as an address in standard notation: dotted decimal with
// four parts of 0 to 255 and no leading zeros, or IPv6 text (RFC 4291) that
// may end in a dotted IPv4 part. No zone, brackets, port or white space.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address a.b.c.d;
// any other address as it is.
IpAddress without_ipv4_mapping(const IpAddress& address);

// Dotted decimal for IPv4; for IPv6 the text of RFC 5952 in hexadecimal
// groups only: lower case, no leading zeros, the longest run of two or more
// zero groups (the first of equal runs) written "::". An IPv4 tail is never
// written, so ::1.2.3.4 comes out as ::102:304; callers that want a mapped
// address as IPv4 unmap it first.
std::string canonical_text(const IpAddress& address);

struct IpNetwork {
  IpAddress base;
  unsigned prefix_length = 0;

  // Same family, and the first prefix_length bits agree.
  bool contains(const IpAddress& address) const;
};

// "ADDRESS/LENGTH" with a decimal length of at most 32 or 128.
std::optional<IpNetwork> parse_ip_network(std::string_view text);

}  // namespace zarvo::net
