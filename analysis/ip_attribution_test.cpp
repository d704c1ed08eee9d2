#include "analysis/ip_attribution.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/desktop/whole_files.hpp"
#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace fs = std::filesystem;
namespace st = stores::testing;

// Records by the canonical text of the address asked, as the database would
// hold them.
class TableSource final : public AsnSource {
 public:
  explicit TableSource(std::map<std::string, ipdb::AsnRecord> records) : records_(std::move(records)) {}
  std::optional<ipdb::AsnRecord> lookup(const net::IpAddress& address) const override {
    auto it = records_.find(net::canonical_text(address));
    if (it == records_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, ipdb::AsnRecord> records_;
};

// Fios and Business share 100.0.0.0/8 here, Fios first.
constexpr std::string_view kTestRanges = R"({
  "mobile": [{"carrier": "AT&T Mobility", "keywords": ["AT&T"], "networks": "2600:300::/24  107.64.0.0/10\n107.224.0.0/11"},
             {"carrier": "Verizon Wireless", "keywords": ["verizon", "cellco"], "networks": "174.192.0.0/10"}],
  "wireline": [{"carrier": "Verizon Fios", "keywords": ["verizon"], "networks": "100.0.0.0/8 bad/8 1.2.3.4/40"},
               {"carrier": "Verizon Business", "keywords": ["verizon"], "networks": "100.0.0.0/8 63.0.0.0/11"},
               {"carrier": 5, "keywords": ["x"], "networks": "0.0.0.0/0"},
               {"carrier": "No keywords", "networks": "0.0.0.0/0"}]
})";

IpAttributionData test_data(std::map<std::string, ipdb::AsnRecord> records) {
  return IpAttributionData([records] { return std::make_unique<TableSource>(records); },
                           [] { return read_carrier_ranges(kTestRanges); });
}

std::string classified(const char* address, ipdb::AsnRecord record) {
  auto data = test_data({});
  auto op = classify_ip_operator(*net::parse_ip_address(address), record, data);
  if (!op) return "none";
  return fmt::format("{}|{}|{}", op->organization, op->asn, op->kind->kind);
}

TEST(ClassifyIpOperator, TriesCarrierRangesThenAsnsThenKeywords) {
  using R = ipdb::AsnRecord;
  const struct {
    const char* address;
    R record;
    const char* want;
  } cases[] = {
      {"107.64.1.1", R{20057, "AT&T Mobility LLC"}, "AT&T Mobility|20057|Cellular"},
      {"107.64.1.1", R{7018, " AT&T Services, Inc. "}, "AT&T Mobility|7018|Cellular"},
      {"::ffff:107.64.1.1", R{7018, "AT&T Services"}, "AT&T Mobility|7018|Cellular"},
      {"2600:3ff::1", R{20057, "at&t corp"}, "AT&T Mobility|20057|Cellular"},
      // Outside the ranges, an ASN outside the table: the keyword decides.
      {"12.0.0.1", R{1, "AT&T Services, Inc."}, "AT&T Services, Inc.|1|Broadband"},
      {"12.0.0.1", R{1, "AT&T Mobility LLC"}, "AT&T Mobility LLC|1|Cellular"},
      // Inside a range whose keyword the organisation lacks.
      {"107.64.1.1", R{1, "Example Hosting"}, "Example Hosting|1|Other"},
      {"174.200.0.1", R{22394, "Cellco Partnership DBA Verizon Wireless"}, "Verizon Wireless|22394|Cellular"},
      // The first entry that holds the address wins.
      {"100.1.1.1", R{701, "Verizon Business"}, "Verizon Fios|701|Broadband"},
      {"63.1.1.1", R{701, "MCI Communications Services, Inc. d/b/a Verizon Business"},
       "Verizon Business|701|Broadband"},
      {"8.8.8.8", R{701, "Verizon Business"}, "Verizon Business|701|Broadband"},
      // The ASN table, whatever the organisation says.
      {"8.8.8.8", R{14593, "Space Exploration Technologies Corporation"},
       "Space Exploration Technologies Corporation|14593|Satellite"},
      {"8.8.8.8", R{14593, "Google LLC"}, "Google LLC|14593|Satellite"},
      {"8.8.8.8", R{6167, "Some Name"}, "Some Name|6167|Cellular"},
      {"8.8.8.8", R{209, "Some Name"}, "Some Name|209|Broadband"},
      // Keywords in their order; google fiber before google fi.
      {"8.8.8.8", R{15169, "Google LLC"}, "Google LLC|15169|Hosting / VPN"},
      {"8.8.8.8", R{16591, "Google Fiber Inc."}, "Google Fiber Inc.|16591|Broadband"},
      {"8.8.8.8", R{1, "Google Fi Wireless"}, "Google Fi Wireless|1|Cellular"},
      {"8.8.8.8", R{1, "University of Example"}, "University of Example|1|Education"},
      {"8.8.8.8", R{1, "Comcast Education Services"}, "Comcast Education Services|1|Education"},
      {"8.8.8.8", R{1, "City of Springfield"}, "City of Springfield|1|Government"},
      {"8.8.8.8", R{1, "Velocity Offices"}, "Velocity Offices|1|Other"},  // "city of" needs its space
      {"8.8.8.8", R{1, "T-Mobile USA, Inc."}, "T-Mobile USA, Inc.|1|Cellular"},
      {"8.8.8.8", R{1, "Hughes Network Systems"}, "Hughes Network Systems|1|Satellite"},
      {"8.8.8.8", R{1, "Telus Mobility"}, "Telus Mobility|1|Cellular"},
      {"8.8.8.8", R{1, "TELUS Communications"}, "TELUS Communications|1|Broadband"},
      {"8.8.8.8", R{1, "Mullvad VPN AB"}, "Mullvad VPN AB|1|Hosting / VPN"},
      {"8.8.8.8", R{1, "Example Carrier"}, "Example Carrier|1|Other"},
      // No number is ASN 0; no organisation is not attributed.
      {"8.8.8.8", R{std::nullopt, "Comcast Cable"}, "Comcast Cable|0|Broadband"},
      {"8.8.8.8", R{15169, std::nullopt}, "none"},
      {"8.8.8.8", R{15169, " \t "}, "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classified(c.address, c.record), c.want) << c.address << " " << c.record.organization.value_or("(none)");
}

TEST(CarrierRanges, ReadTheShippedRowsInOrderAndLeaveOutWhatDoesNotRead) {
  const auto ranges = read_carrier_ranges(kTestRanges);
  std::string shown;
  for (const auto* table : {&ranges.mobile, &ranges.wireline})
    for (const auto& r : *table)
      shown += fmt::format("{} {}/{} [{}]\n", r.carrier, net::canonical_text(r.network.base), r.network.prefix_length,
                           fmt::join(r.keywords, ","));
  EXPECT_EQ(shown,
            "AT&T Mobility 2600:300::/24 [at&t]\nAT&T Mobility 107.64.0.0/10 [at&t]\n"
            "AT&T Mobility 107.224.0.0/11 [at&t]\nVerizon Wireless 174.192.0.0/10 [verizon,cellco]\n"
            "Verizon Fios 100.0.0.0/8 [verizon]\nVerizon Business 100.0.0.0/8 [verizon]\n"
            "Verizon Business 63.0.0.0/11 [verizon]\n");
  for (const char* text : {"", "[]", "not json", R"({"mobile": 5})"}) {
    const auto empty = read_carrier_ranges(text);
    EXPECT_TRUE(empty.mobile.empty() && empty.wireline.empty()) << text;
  }

  const auto shipped =
      desktop::read_whole_file(fs::path(std::getenv("ZARVO_SOURCE_DIR")) / "resources" / "geoip" / kCarrierRangesName);
  ASSERT_TRUE(shipped) << shipped.error();
  const auto file = read_carrier_ranges(*shipped);
  // The networks the ranges are known by; the first of each row leads.
  ASSERT_EQ(file.mobile.size(), 9u);
  ASSERT_EQ(file.wireline.size(), 8u);
  EXPECT_EQ(net::canonical_text(file.mobile[0].network.base), "2600:300::");
  EXPECT_EQ(file.mobile[4].carrier, "Verizon Wireless");
  EXPECT_EQ(file.wireline[4].carrier, "Verizon Business");
}

std::string summary_of(const std::vector<std::string>& addresses, IpAttributionData& data) {
  return written_summary(attribute_ips(addresses, data));
}

TEST(AttributeIps, GroupsTheAttributedEntriesByOperator) {
  auto data = test_data({{"107.64.1.1", {20057, "AT&T Mobility LLC"}},
                         {"107.64.2.2", {20057, "AT&T Mobility LLC"}},
                         {"8.8.8.8", {15169, "Google LLC"}},
                         {"8.8.4.4", {15169, "Google LLC"}},
                         {"2001:4860::8888", {15169, "Google LLC"}},
                         {"9.9.9.9", {19281, "Quad9"}},
                         {"9.9.9.10", {19282, "Quad9"}},
                         {"1.1.1.1", {13335, ""}}});
  EXPECT_EQ(
      summary_of({" 107.64.2.2 ", "8.8.8.8", "107.64.1.1", "107.64.1.1", "2001:4860::8888", "8.8.4.4", "9.9.9.10",
                  "9.9.9.9", "8.8.8.8:53", "1.1.1.1", "5.5.5.5", "  ", "", "5.5.5.5", "2001:4860:0::8888"},
                 data),
      R"({"database_available":true,"total_addresses":15,"attributed":9,"unattributed":6,"operators":[)"
      // The texts as sent, not rewritten.
      R"({"organization":"Google LLC","asn":15169,"kind":"Hosting / VPN","lead":"Tenant account; end user may be masked","lead_rank":6,"count":4,"unique_ips":4,"ips":["2001:4860:0::8888","2001:4860::8888","8.8.4.4","8.8.8.8"]},)"
      R"({"organization":"AT&T Mobility","asn":20057,"kind":"Cellular","lead":"Subscriber and phone number","lead_rank":0,"count":3,"unique_ips":2,"ips":["107.64.1.1","107.64.2.2"]},)"
      R"({"organization":"Quad9","asn":19281,"kind":"Other","lead":"Unclassified operator","lead_rank":5,"count":1,"unique_ips":1,"ips":["9.9.9.9"]},)"
      R"({"organization":"Quad9","asn":19282,"kind":"Other","lead":"Unclassified operator","lead_rank":5,"count":1,"unique_ips":1,"ips":["9.9.9.10"]}],)"
      R"("unattributed_ips":["1.1.1.1","5.5.5.5","8.8.8.8:53"]})");
  EXPECT_EQ(
      summary_of({}, data),
      R"({"database_available":true,"total_addresses":0,"attributed":0,"unattributed":0,"operators":[],"unattributed_ips":[]})");
}

TEST(AttributeIps, SetsUpItsDataOnceUntilReset) {
  int opened = 0, loaded = 0;
  bool present = false;
  IpAttributionData data(
      [&]() -> std::unique_ptr<AsnSource> {
        ++opened;
        if (!present) return nullptr;
        return std::make_unique<TableSource>(
            std::map<std::string, ipdb::AsnRecord>{{"8.8.8.8", {15169, "Google LLC"}}});
      },
      [&] {
        ++loaded;
        return CarrierRanges{};
      });
  EXPECT_EQ(
      summary_of({" 8.8.8.8 ", "8.8.8.8:53", "  "}, data),
      R"({"database_available":false,"total_addresses":3,"attributed":0,"unattributed":3,"operators":[],"unattributed_ips":["8.8.8.8","8.8.8.8:53"]})");
  // A file put in place later is not seen by this process.
  present = true;
  EXPECT_FALSE(attribute_ips({"8.8.8.8"}, data).database_available);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(loaded, 0);  // no address reached the carrier ranges

  data.reset();
  auto summary = attribute_ips({"8.8.8.8", "8.8.8.8"}, data);
  EXPECT_TRUE(summary.database_available);
  ASSERT_EQ(summary.operators.size(), 1u);
  EXPECT_EQ(summary.operators[0].count, 2u);
  EXPECT_EQ(summary.operators[0].ips.size(), 1u);
  attribute_ips({"8.8.8.8"}, data);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(loaded, 1);
}

TEST(GeoipFiles, AreLookedForBesideTheProgramThenInTheDeveloperFolder) {
  const auto exe = st::fresh_dir("geoip-exe");
  const auto dev = st::fresh_dir("geoip-dev");
  const auto folders = geoip_folders(exe, dev);
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], exe / "resources" / "geoip");
  EXPECT_EQ(folders[1], exe / "geoip");
  EXPECT_EQ(folders[2], dev / "resources" / "geoip");
  EXPECT_EQ(geoip_folders(std::nullopt, std::nullopt).size(), 0u);
  EXPECT_EQ(geoip_folders(std::nullopt, dev).size(), 1u);

  EXPECT_FALSE(first_geoip_file(folders, kAsnDatabaseName));
  fs::create_directories(dev / "resources" / "geoip");
  st::write_file(dev / "resources" / "geoip" / std::string(kAsnDatabaseName), "x");
  EXPECT_EQ(first_geoip_file(folders, kAsnDatabaseName), dev / "resources" / "geoip" / std::string(kAsnDatabaseName));
  // A folder of that name is not the file.
  fs::create_directories(exe / "geoip" / std::string(kAsnDatabaseName));
  EXPECT_EQ(first_geoip_file(folders, kAsnDatabaseName), dev / "resources" / "geoip" / std::string(kAsnDatabaseName));
  fs::create_directories(exe / "resources" / "geoip");
  st::write_file(exe / "resources" / "geoip" / std::string(kAsnDatabaseName), "x");
  EXPECT_EQ(first_geoip_file(folders, kAsnDatabaseName), exe / "resources" / "geoip" / std::string(kAsnDatabaseName));
}

}  // namespace
}  // namespace zarvo::analysis
