#pragma once
// A MaxMind-format IP database of autonomous systems, opened with
// libmaxminddb: which network operator an address belongs to.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/ip_address.hpp"

struct MMDB_s;

namespace zarvo::ipdb {

// The two members of an ASN record; either may be missing from a record.
struct AsnRecord {
  std::optional<std::uint32_t> number;      // autonomous_system_number
  std::optional<std::string> organization;  // autonomous_system_organization
};

class AsnDatabase {
 public:
  // Maps the whole file and checks its metadata; the error is libmaxminddb's
  // text.
  static std::expected<AsnDatabase, std::string> open(const std::string& path);

  // The record of the network that holds the address. Nothing when the
  // database holds no such network, when an IPv6 address is asked of an
  // IPv4 database, or when the record cannot be read: damaged data, a
  // number that is not an unsigned integer of at most 32 bits, a name that
  // is not a text.
  std::optional<AsnRecord> lookup(const net::IpAddress& address) const;

 private:
  struct Closer {
    void operator()(MMDB_s* db) const;
  };
  explicit AsnDatabase(std::unique_ptr<MMDB_s, Closer> db) : db_(std::move(db)) {}
  std::unique_ptr<MMDB_s, Closer> db_;
};

}  // namespace zarvo::ipdb
