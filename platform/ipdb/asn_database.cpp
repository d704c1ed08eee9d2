/*
 * Opens a MaxMind-format database through libmaxminddb and reads the autonomous system record of
 * the network that holds an address. The open handle lives in a unique_ptr whose deleter closes it
 * and then frees it. A lookup turns the address into a socket address, finds its entry and reads
 * two members from it, checking the stored type of each before copying it out.
 */
#include "platform/ipdb/asn_database.hpp"

#include <arpa/inet.h>
#include <maxminddb.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace zarvo::ipdb {

namespace {

enum class Member { Absent, Present, Unreadable };

Member read_member(MMDB_entry_s entry, const char* name, MMDB_entry_data_s& data) {
  const int status = MMDB_get_value(&entry, &data, name, nullptr);
  // A missing member is reported as a path mismatch. It is told apart from other failures because
  // it leaves one field empty, while an unreadable member drops the whole record.
  if (status == MMDB_LOOKUP_PATH_DOES_NOT_MATCH_DATA_ERROR) return Member::Absent;
  if (status != MMDB_SUCCESS) return Member::Unreadable;
  return data.has_data ? Member::Present : Member::Absent;
}

}  // namespace

void AsnDatabase::Closer::operator()(MMDB_s* db) const {
  MMDB_close(db);
  delete db;
}

std::expected<AsnDatabase, std::string> AsnDatabase::open(const std::string& path) {
  std::unique_ptr<MMDB_s, Closer> db(new MMDB_s{});
  errno = 0;
  const int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, db.get());
  // Saved at once, before a later call can change errno; it was zeroed first so that an old value
  // is not taken for this failure.
  const int os_error = errno;
  if (status != MMDB_SUCCESS) {
    // MMDB_open leaves nothing to close when it fails.
    delete db.release();
    std::string text = MMDB_strerror(status);
    if ((status == MMDB_FILE_OPEN_ERROR || status == MMDB_IO_ERROR) && os_error != 0)
      text += std::string(": ") + std::strerror(os_error);
    return std::unexpected(std::move(text));
  }
  return AsnDatabase(std::move(db));
}

std::optional<AsnRecord> AsnDatabase::lookup(const net::IpAddress& address) const {
  sockaddr_storage storage{};
  if (address.family == net::IpFamily::V4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    // The bytes go in unchanged, so they must be in network order.
    std::memcpy(&v4->sin_addr, address.bytes.data(), 4);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
  }
  int error = MMDB_SUCCESS;
  const MMDB_lookup_result_s result =
      MMDB_lookup_sockaddr(db_.get(), reinterpret_cast<const sockaddr*>(&storage), &error);
  if (error != MMDB_SUCCESS || !result.found_entry) return std::nullopt;

  AsnRecord record;
  MMDB_entry_data_s data{};
  switch (read_member(result.entry, "autonomous_system_number", data)) {
    case Member::Unreadable: return std::nullopt;
    case Member::Absent: break;
    case Member::Present:
      // Three stored widths are accepted: 4294967295 held in 64 bits fits, 4294967296 gives no
      // record.
      if (data.type == MMDB_DATA_TYPE_UINT16)
        record.number = data.uint16;
      else if (data.type == MMDB_DATA_TYPE_UINT32)
        record.number = data.uint32;
      else if (data.type == MMDB_DATA_TYPE_UINT64 && data.uint64 <= std::numeric_limits<std::uint32_t>::max())
        record.number = static_cast<std::uint32_t>(data.uint64);
      else
        return std::nullopt;
  }
  switch (read_member(result.entry, "autonomous_system_organization", data)) {
    case Member::Unreadable: return std::nullopt;
    case Member::Absent: break;
    case Member::Present:
      if (data.type != MMDB_DATA_TYPE_UTF8_STRING) return std::nullopt;
      // The stored text has no terminating zero, so its length comes from data_size.
      record.organization = std::string(data.utf8_string, data.data_size);
  }
  return record;
}

}  // namespace zarvo::ipdb
