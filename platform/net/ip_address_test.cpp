#include "platform/net/ip_address.hpp"

#include <gtest/gtest.h>

namespace zarvo::net {
namespace {

std::string read_back(std::string_view text) {
  auto address = parse_ip_address(text);
  return address ? canonical_text(*address) : "none";
}

TEST(IpAddressText, ReadsStandardNotationOnly) {
  const struct {
    std::string_view text;
    const char* want;
  } cases[] = {
      {"8.8.8.8", "8.8.8.8"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"256.1.1.1", "none"},
      {"08.8.8.8", "none"},  // a leading zero reads as octal elsewhere
      {"8.8.8", "none"},
      {"8.8.8.8.8", "none"},
      {" 8.8.8.8", "none"},
      {"8.8.8.8:53", "none"},
      {"[::1]", "none"},
      {"fe80::1%eth0", "none"},
      {"", "none"},
      {std::string_view("8.8.8.8\0junk", 12), "none"},
      {"2606:4700::1", "2606:4700::1"},
      {"2606:4700:0000:0000:0000:0000:0000:0001", "2606:4700::1"},
      {"2001:DB8::A", "2001:db8::a"},
      {"::ffff:8.8.4.4", "::ffff:808:404"},
      {"::1.2.3.4", "::102:304"},
      {"1:2:3:4:5:6:7:8:9", "none"},
      {"12345::", "none"},
      {":::", "none"},
      {"::", "::"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.want) << c.text;
}

TEST(IpAddressText, WritesTheCanonicalFormOfRfc5952) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"2001:0db8:0000:0000:0000:0000:0002:0001", "2001:db8::2:1"},
      // One zero group stays a 0.
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
      // The longest run is shortened, the first of two equal ones.
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"1:0:0:0:0:0:0:0", "1::"},
      {"0:1:2:3:4:5:6:7", "0:1:2:3:4:5:6:7"},
      {"fe80:0:0:0:0:0:0:0", "fe80::"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.want) << c.text;
}

TEST(IpAddressText, UnmapsOnlyIpv4MappedAddresses) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"::ffff:8.8.4.4", "8.8.4.4"},
      {"::ffff:0:0", "0.0.0.0"},
      {"::1.2.3.4", "::102:304"},
      {"::fffe:8.8.4.4", "::fffe:808:404"},
      {"64:ff9b::8.8.4.4", "64:ff9b::808:404"},
      {"8.8.4.4", "8.8.4.4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(canonical_text(without_ipv4_mapping(*parse_ip_address(c.text))), c.want) << c.text;
}

TEST(IpNetworks, HoldTheAddressesWhosePrefixAgrees) {
  const struct {
    const char* network;
    const char* address;
    bool holds;
  } cases[] = {
      {"107.64.0.0/10", "107.64.1.1", true},
      {"107.64.0.0/10", "107.127.255.255", true},
      {"107.64.0.0/10", "107.128.0.0", false},
      {"107.224.0.0/11", "107.255.0.1", true},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "::1", false},  // families never mix
      {"::/0", "2001:db8::1", true},
      {"2001:506:4000::/35", "2001:506:5fff::1", true},
      {"2001:506:4000::/35", "2001:506:6000::1", false},
      {"8.8.8.8/32", "8.8.8.8", true},
      {"8.8.8.8/32", "8.8.8.9", false},
      {"2600:300::/24", "::ffff:107.64.1.1", false},
  };
  for (const auto& c : cases) {
    auto network = parse_ip_network(c.network);
    ASSERT_TRUE(network) << c.network;
    EXPECT_EQ(network->contains(*parse_ip_address(c.address)), c.holds) << c.network << " " << c.address;
  }
}

TEST(IpNetworks, RefuseTextsThatAreNotAddressSlashLength) {
  for (const char* text : {"107.64.0.0", "107.64.0.0/", "107.64.0.0/33", "::/129", "107.64.0.0/+8", "107.64.0.0/-1",
                           "107.64.0.0/8x", "107.64.0/8", "/8", "107.64.0.0/8/8"})
    EXPECT_FALSE(parse_ip_network(text)) << text;
  auto network = parse_ip_network("2600:1000::/28");
  ASSERT_TRUE(network);
  EXPECT_EQ(network->prefix_length, 28u);
  EXPECT_EQ(canonical_text(network->base), "2600:1000::");
}

}  // namespace
}  // namespace zarvo::net
