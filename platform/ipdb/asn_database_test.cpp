/*
 * Checks the autonomous system lookups against databases made on the spot. A JSON spec is written
 * to a temporary directory, a Perl script turns it into a database, and the answers are compared
 * as short texts. The tests cover records found and not found, members missing or stored with
 * another type, an IPv6 question to an IPv4 database, and files that cannot be opened.
 */
#include "platform/ipdb/asn_database.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "platform/zip/test_fixtures.hpp"

namespace zarvo::ipdb {
namespace {

using zip::testing::TempDir;

// Writes the database of a spec with the fixture writer (Debian's
// libmaxmind-db-writer-perl) and answers its path.
std::string write_database(const TempDir& dir, const std::string& name, const std::string& spec) {
  const auto spec_path = dir / (name + ".json");
  // The unnamed stream closes at the end of this statement, so the spec is written out before the
  // script reads it.
  std::ofstream(spec_path) << spec;
  const auto out = dir / name;
  const auto writer = std::string(std::getenv("ZARVO_SOURCE_DIR")) + "/tests/fixtures/asn_database.pl";
  const auto r = zip::testing::run_tool({"perl", writer, spec_path.string(), out.string()});
  // EXPECT, because a gtest ASSERT needs a function returning void; the path is answered even when
  // the script failed.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return out.string();
}

std::string shown(const std::optional<AsnRecord>& record) {
  // A missing record shows as "none" and a record with neither member as "-|-", so the two stay
  // apart.
  if (!record) return "none";
  return fmt::format("{}|{}", record->number ? std::to_string(*record->number) : "-",
                     record->organization ? *record->organization : "-");
}

std::string looked_up(const AsnDatabase& db, const char* address) {
  // The address must parse, since the result is dereferenced directly.
  return shown(db.lookup(*net::parse_ip_address(address)));
}

TEST(AsnDatabase, AnswersTheRecordOfTheNetworkHoldingTheAddress) {
  TempDir dir;
  auto db = AsnDatabase::open(write_database(dir, "asn.mmdb", R"({"networks": [
      {"network": "107.64.0.0/16", "asn": 20057, "organization": "AT&T Mobility LLC"},
      {"network": "8.8.8.0/24", "asn": 15169, "organization": "Google LLC"},
      {"network": "9.9.9.0/24", "asn": 19281},
      {"network": "1.1.1.0/24", "organization": "No Number"},
      {"network": "2606:4700::/32", "asn": 13335, "organization": "Cloudflare, Inc."},
      {"network": "2600:300::/24", "asn": 4294967295, "organization": "Caf\u00e9 \u00e9t\u00e9"}]})"));
  ASSERT_TRUE(db) << db.error();
  const struct {
    const char* address;
    const char* want;
  } cases[] = {
      {"107.64.1.1", "20057|AT&T Mobility LLC"},
      {"107.64.255.255", "20057|AT&T Mobility LLC"},
      {"107.65.0.1", "none"},
      {"8.8.8.8", "15169|Google LLC"},
      {"9.9.9.9", "19281|-"},
      {"1.1.1.1", "-|No Number"},
      {"2606:4700::1111", "13335|Cloudflare, Inc."},
      {"2600:3ff:1::1", "4294967295|Caf\u00e9 \u00e9t\u00e9"},
      {"2001:db8::1", "none"},
      {"10.0.0.1", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(looked_up(*db, c.address), c.want) << c.address;
}

TEST(AsnDatabase, RefusesRecordsOfOtherTypesAndIpv6InAnIpv4Database) {
  TempDir dir;
  auto texts =
      AsnDatabase::open(write_database(dir, "texts.mmdb", R"({"types": {"autonomous_system_number": "utf8_string"},
      "networks": [{"network": "8.8.8.0/24", "asn": "15169", "organization": "Google LLC"}]})"));
  ASSERT_TRUE(texts) << texts.error();
  // The name is readable, but the number stored as a text drops the whole record.
  EXPECT_EQ(looked_up(*texts, "8.8.8.8"), "none");

  auto wide = AsnDatabase::open(write_database(dir, "wide.mmdb", R"({"types": {"autonomous_system_number": "uint64",
      "autonomous_system_organization": "uint32"},
      "networks": [{"network": "8.8.8.0/24", "asn": 4294967296}, {"network": "9.9.9.0/24", "asn": 7},
                   {"network": "1.1.1.0/24", "organization": 5}]})"));
  ASSERT_TRUE(wide) << wide.error();
  // 4294967296 is one more than 32 bits hold, while 7 in the same 64-bit type is accepted below.
  EXPECT_EQ(looked_up(*wide, "8.8.8.8"), "none");
  EXPECT_EQ(looked_up(*wide, "9.9.9.9"), "7|-");
  EXPECT_EQ(looked_up(*wide, "1.1.1.1"), "none");

  auto v4 = AsnDatabase::open(write_database(dir, "v4.mmdb", R"({"ip_version": 4,
      "networks": [{"network": "8.8.8.0/24", "asn": 15169, "organization": "Google LLC"}]})"));
  ASSERT_TRUE(v4) << v4.error();
  EXPECT_EQ(looked_up(*v4, "8.8.8.8"), "15169|Google LLC");
  EXPECT_EQ(looked_up(*v4, "2606:4700::1"), "none");
}

TEST(AsnDatabase, OpeningFailsForFilesThatAreNotADatabase) {
  TempDir dir;
  const auto good = write_database(dir, "good.mmdb", R"({"networks": [{"network": "8.8.8.0/24", "asn": 1}]})");
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Cut before the metadata marker, and a text file.
  std::ofstream(dir / "cut.mmdb", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(dir / "text.mmdb") << "not a database\n";
  for (const std::string& path : {(dir / "cut.mmdb").string(), (dir / "text.mmdb").string()}) {
    auto db = AsnDatabase::open(path);
    ASSERT_FALSE(db) << path;
    // No system reason follows the text, since open adds one just for file open and I/O errors.
    EXPECT_EQ(db.error(), "The MaxMind DB file contains invalid metadata") << path;
  }
  auto missing = AsnDatabase::open((dir / "missing.mmdb").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Error opening the specified MaxMind DB file: No such file or directory");
}

}  // namespace
}  // namespace zarvo::ipdb
