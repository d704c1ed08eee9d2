#pragma once
// Which network operator each IP address belongs to, from an ASN database
// refined by the program's own tables, and what a legal request to that
// operator can tie the address to.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipdb/asn_database.hpp"
#include "platform/net/ip_address.hpp"

namespace zarvo::analysis {

struct OperatorKind {
  std::string_view kind;
  std::string_view lead;
  std::uint8_t lead_rank;  // lower is the stronger lead
};

inline constexpr OperatorKind kCellularOperator{"Cellular", "Subscriber and phone number", 0};
inline constexpr OperatorKind kBroadbandOperator{"Broadband", "Subscriber and service address", 1};
inline constexpr OperatorKind kSatelliteOperator{"Satellite", "Subscriber and service address", 2};
inline constexpr OperatorKind kEducationOperator{"Education",
                                                 "Network logs tying the address to a student or staff login", 3};
inline constexpr OperatorKind kGovernmentOperator{"Government",
                                                  "Agency network records tying the address to a user or device", 4};
inline constexpr OperatorKind kOtherOperator{"Other", "Unclassified operator", 5};
inline constexpr OperatorKind kHostingOperator{"Hosting / VPN", "Tenant account; end user may be masked", 6};

// A carrier's network: an address inside it whose organisation text holds
// one of the keywords is that carrier's.
struct CarrierRange {
  std::vector<std::string> keywords;  // lower case
  std::string carrier;
  net::IpNetwork network;
};
using CarrierRangeTable = std::vector<CarrierRange>;

struct CarrierRanges {
  CarrierRangeTable mobile;    // Cellular
  CarrierRangeTable wireline;  // Broadband
};

// Reads the carrier ranges file: {"mobile": [ROW, ...], "wireline": [...]}
// with ROW {"carrier": NAME, "keywords": [TEXT, ...], "networks": "CIDR ..."}
// (networks separated by white space). Entries keep the order of the rows
// and of the networks in a row; a row or a network that does not read is
// left out, and a text that is not such a file gives empty tables.
CarrierRanges read_carrier_ranges(std::string_view text);

// Looks addresses up: the program's ASN database, or a table in the tests.
class AsnSource {
 public:
  virtual ~AsnSource() = default;
  // Nothing when the address is not attributed by the database at all.
  virtual std::optional<ipdb::AsnRecord> lookup(const net::IpAddress& address) const = 0;
};

// The ASN database file as a source; libmaxminddb's text when it does not
// open.
std::expected<std::unique_ptr<AsnSource>, std::string> open_asn_source(const std::string& path);

// What attribution reads, each part set up once, on first use, and kept:
// the database (none when no file was found or it did not open, until
// `reset`) and the carrier ranges.
class IpAttributionData {
 public:
  using DatabaseOpener = std::function<std::unique_ptr<AsnSource>()>;
  using RangeLoader = std::function<CarrierRanges()>;
  IpAttributionData(DatabaseOpener open_database, RangeLoader load_ranges);

  // Forgets both parts, so that the next use opens and loads them again.
  void reset();

  // Opens the database at the first call; whether one is held.
  bool database_available();
  // Runs `use` with the database held for it alone; only after
  // database_available() answered true.
  template <class Use>
  auto with_database(Use use) {
    std::lock_guard lock(lookup_mutex_);
    return use(static_cast<const AsnSource&>(*database_));
  }
  const CarrierRanges& carrier_ranges();

 private:
  DatabaseOpener open_database_;
  RangeLoader load_ranges_;
  std::mutex setup_mutex_;
  bool database_tried_ = false;
  std::unique_ptr<AsnSource> database_;
  std::mutex lookup_mutex_;
  std::mutex ranges_mutex_;
  std::optional<CarrierRanges> ranges_;
};

inline constexpr std::string_view kAsnDatabaseName = "dbip-asn-lite.mmdb";
inline constexpr std::string_view kCarrierRangesName = "carrier_ranges.json";

// The "geoip" folders looked in, in order: the executable's folder joined
// with "resources", that folder itself, then the developer folder joined
// with "resources". A base that is not known is left out.
std::vector<std::filesystem::path> geoip_folders(const std::optional<std::filesystem::path>& executable_folder,
                                                 const std::optional<std::filesystem::path>& developer_folder);

// The first folder's file of that name that is a regular file.
std::optional<std::filesystem::path> first_geoip_file(const std::vector<std::filesystem::path>& folders,
                                                      std::string_view name);

// The running program's: the files found beside its executable (and in the
// source tree in a build with developer fallbacks), once per process.
IpAttributionData& program_ip_attribution_data();

struct IpOperator {
  std::string organization;  // a carrier's name, else the database's text trimmed
  std::uint32_t asn = 0;     // 0 when the record has none
  const OperatorKind* kind = &kOtherOperator;
};

// The entries attributed to one (organisation, ASN).
struct IpOperatorGroup {
  IpOperator op;
  std::uint64_t count = 0;       // repeats included
  std::vector<std::string> ips;  // distinct trimmed texts, ascending
};

struct IpAttributionSummary {
  bool database_available = false;
  std::uint64_t total_addresses = 0;
  std::uint64_t attributed = 0;
  std::uint64_t unattributed = 0;
  std::vector<IpOperatorGroup> operators;  // most entries first
  std::vector<std::string> unattributed_ips;
};

// The operator of one looked-up address: the carrier ranges first, then the
// ASN table, then the organisation's keywords. Nothing when the record has
// no organisation text.
std::optional<IpOperator> classify_ip_operator(const net::IpAddress& address, const ipdb::AsnRecord& record,
                                               IpAttributionData& data);

// Never fails: an entry that is not an address, or that the database does
// not attribute, is listed as unattributed.
IpAttributionSummary attribute_ips(const std::vector<std::string>& addresses, IpAttributionData& data);

// The summary as a JSON text with its members in their fixed order.
std::string written_summary(const IpAttributionSummary& summary);

}  // namespace zarvo::analysis
