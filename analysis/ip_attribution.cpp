/*
 * Turns a list of address texts into operator groups, largest first, and writes them as JSON.
 * attribute_ips looks each address up in the ASN database and hands the record to
 * classify_ip_operator, which settles the name and kind from the carrier ranges, the ASN table or
 * the keywords. Both data files are read on first use through IpAttributionData, which keeps them
 * until reset. database_available has to answer true before with_database is used, because the
 * latter dereferences the held pointer. During a lookup the ranges lock is taken inside the
 * database lock, so a range loader must not call with_database on the same object.
 */
#include "analysis/ip_attribution.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/resource_dir.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::analysis {

namespace fs = std::filesystem;

namespace {

struct AsnKind {
  std::uint32_t asn;
  const OperatorKind* kind;
};

// Each number stands here once, so the order of the rows does not matter. A match beats the
// keywords: number 7018 gives Broadband even when the organisation holds "at&t mobility". Keep the
// array size equal to the number of rows, since a spare element would be number 0 with a null
// kind.
constexpr std::array<AsnKind, 18> kAsnKinds = {{
    {20057, &kCellularOperator},
    {6167, &kCellularOperator},
    {22394, &kCellularOperator},
    {21928, &kCellularOperator},
    {10507, &kCellularOperator},
    {7018, &kBroadbandOperator},
    {701, &kBroadbandOperator},
    {7922, &kBroadbandOperator},
    {20001, &kBroadbandOperator},
    {11351, &kBroadbandOperator},
    {11426, &kBroadbandOperator},
    {33363, &kBroadbandOperator},
    {22773, &kBroadbandOperator},
    {209, &kBroadbandOperator},
    {5650, &kBroadbandOperator},
    {7029, &kBroadbandOperator},
    {6128, &kBroadbandOperator},
    {14593, &kSatelliteOperator},
}};

// The keyword is sought anywhere in the lowered organisation text, so it must be lower case
// itself. It must not be empty either, because an empty text is found in every string; a spare
// array element would be just that, with a null kind. Longer names go before the shorter ones they
// contain: "verizon wireless" gives Cellular only because it is tried before "verizon".
struct KeywordKind {
  std::string_view keyword;  // a trailing space belongs to the keyword
  const OperatorKind* kind;
};

// In the order they are tried: the first one the organisation holds
// decides. "google fiber" comes before "google fi", which it holds.
constexpr std::array<KeywordKind, 101> kKeywordKinds = {{
    {"school", &kEducationOperator},
    {"university", &kEducationOperator},
    {"college", &kEducationOperator},
    {"education", &kEducationOperator},
    {"k12", &kEducationOperator},
    {"k-12", &kEducationOperator},
    {"institute of technology", &kEducationOperator},
    {"polytechnic", &kEducationOperator},
    {"internet2", &kEducationOperator},
    {"merit network", &kEducationOperator},
    {"board of regents", &kEducationOperator},
    {"government", &kGovernmentOperator},
    {"city of ", &kGovernmentOperator},
    {"town of ", &kGovernmentOperator},
    {"village of ", &kGovernmentOperator},
    {"county of ", &kGovernmentOperator},
    {"state of ", &kGovernmentOperator},
    {"commonwealth of ", &kGovernmentOperator},
    {"department of ", &kGovernmentOperator},
    {"ministry of ", &kGovernmentOperator},
    {"municipal", &kGovernmentOperator},
    {"township", &kGovernmentOperator},
    {"police", &kGovernmentOperator},
    {"sheriff", &kGovernmentOperator},
    {"dod network information center", &kGovernmentOperator},
    {"air force", &kGovernmentOperator},
    {"at&t mobility", &kCellularOperator},
    {"att mobility", &kCellularOperator},
    {"cellco partnership", &kCellularOperator},
    {"verizon wireless", &kCellularOperator},
    {"t-mobile", &kCellularOperator},
    {"tmobile", &kCellularOperator},
    {"metropcs", &kCellularOperator},
    {"metro by t-mobile", &kCellularOperator},
    {"sprint", &kCellularOperator},
    {"cricket wireless", &kCellularOperator},
    {"boost mobile", &kCellularOperator},
    {"tracfone", &kCellularOperator},
    {"us cellular", &kCellularOperator},
    {"united states cellular", &kCellularOperator},
    {"google fiber", &kBroadbandOperator},
    {"google fi", &kCellularOperator},
    {"mint mobile", &kCellularOperator},
    {"visible service", &kCellularOperator},
    {"telus mobility", &kCellularOperator},
    {"bell mobility", &kCellularOperator},
    {"rogers communications", &kCellularOperator},
    {"spacex", &kSatelliteOperator},
    {"starlink", &kSatelliteOperator},
    {"hughes network", &kSatelliteOperator},
    {"viasat", &kSatelliteOperator},
    {"comcast", &kBroadbandOperator},
    {"charter communications", &kBroadbandOperator},
    {"spectrum", &kBroadbandOperator},
    {"time warner cable", &kBroadbandOperator},
    {"cox communications", &kBroadbandOperator},
    {"altice", &kBroadbandOperator},
    {"optimum", &kBroadbandOperator},
    {"cablevision", &kBroadbandOperator},
    {"centurylink", &kBroadbandOperator},
    {"lumen technologies", &kBroadbandOperator},
    {"qwest", &kBroadbandOperator},
    {"frontier communications", &kBroadbandOperator},
    {"windstream", &kBroadbandOperator},
    {"mediacom", &kBroadbandOperator},
    {"cable one", &kBroadbandOperator},
    {"sparklight", &kBroadbandOperator},
    {"wideopenwest", &kBroadbandOperator},
    {"astound", &kBroadbandOperator},
    {"grande communications", &kBroadbandOperator},
    {"at&t", &kBroadbandOperator},
    {"att internet", &kBroadbandOperator},
    {"verizon", &kBroadbandOperator},
    {"mci communications", &kBroadbandOperator},
    {"shaw communications", &kBroadbandOperator},
    {"videotron", &kBroadbandOperator},
    {"telus", &kBroadbandOperator},
    {"bell canada", &kBroadbandOperator},
    {"amazon", &kHostingOperator},
    {"google llc", &kHostingOperator},
    {"google cloud", &kHostingOperator},
    {"microsoft", &kHostingOperator},
    {"cloudflare", &kHostingOperator},
    {"digitalocean", &kHostingOperator},
    {"linode", &kHostingOperator},
    {"akamai", &kHostingOperator},
    {"fastly", &kHostingOperator},
    {"ovh", &kHostingOperator},
    {"hetzner", &kHostingOperator},
    {"vultr", &kHostingOperator},
    {"choopa", &kHostingOperator},
    {"m247", &kHostingOperator},
    {"datacamp", &kHostingOperator},
    {"nordvpn", &kHostingOperator},
    {"private internet access", &kHostingOperator},
    {"mullvad", &kHostingOperator},
    {"surfshark", &kHostingOperator},
    {"expressvpn", &kHostingOperator},
    {"facebook", &kHostingOperator},
    {"meta platforms", &kHostingOperator},
    {"apple inc", &kHostingOperator},
}};

// Changes only A to Z and leaves other bytes alone, so UTF-8 sequences stay whole and the locale
// plays no part. Keywords from the ranges file pass through here too, so both sides of the
// comparison are folded alike; an accented capital matches only the same capital.
std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Gives the first entry, in table order, that passes both tests; a narrower network further down
// does not win over it. An address inside a network whose keywords are all absent goes on to the
// next entry. The result points into the table and is good only as long as the table is.
const CarrierRange* matching_range(const CarrierRangeTable& table, const net::IpAddress& address,
                                   std::string_view lowered_organization) {
  for (const auto& range : table) {
    if (!range.network.contains(address)) continue;
    for (const auto& keyword : range.keywords)
      if (lowered_organization.find(keyword) != std::string_view::npos) return &range;
  }
  return nullptr;
}

CarrierRangeTable read_table(const json& rows) {
  CarrierRangeTable table;
  if (!rows.is_array()) return table;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    auto carrier = row.find("carrier");
    auto keywords = row.find("keywords");
    auto networks = row.find("networks");
    // The checks against end() come before the iterators are read, and the type checks before
    // get_ref, which throws on another type.
    if (carrier == row.end() || !carrier->is_string() || keywords == row.end() || !keywords->is_array() ||
        networks == row.end() || !networks->is_string())
      continue;
    // Keywords that are not strings are skipped. A row left with none still makes entries, but
    // they match nothing, as there is no keyword to find.
    std::vector<std::string> lowered;
    for (const auto& keyword : *keywords)
      if (keyword.is_string()) lowered.push_back(ascii_lowered(keyword.get_ref<const std::string&>()));
    // Each network that parses becomes an entry of its own with a copy of the keywords and the
    // carrier: a row with three networks, one of them unreadable, gives two entries.
    for (std::string_view text : text::split_unicode_whitespace(networks->get_ref<const std::string&>()))
      if (auto network = net::parse_ip_network(text))
        table.push_back(CarrierRange{lowered, carrier->get<std::string>(), *network});
  }
  return table;
}

// The error text of a failed open is dropped, so to the caller a file that does not open looks the
// same as no file.
std::unique_ptr<AsnSource> open_program_database(const std::vector<fs::path>& folders) {
  // Only the first file found is tried, whether it opens or not.
  auto path = first_geoip_file(folders, kAsnDatabaseName);
  if (!path) return nullptr;
  auto source = open_asn_source(path->string());
  return source ? std::move(*source) : nullptr;
}

// A file that is absent or cannot be read gives empty tables, and classification then goes on to
// the ASN table and the keywords.
CarrierRanges load_program_ranges(const std::vector<fs::path>& folders) {
  auto path = first_geoip_file(folders, kCarrierRangesName);
  if (!path) return {};
  auto text = desktop::read_whole_file(*path);
  if (!text) return {};
  return read_carrier_ranges(*text);
}

std::vector<fs::path> program_geoip_folders() {
  std::optional<fs::path> executable_folder;
  // geoip_folders appends "resources" itself, so it needs the parent of the resource folder.
  if (auto resources = desktop::resource_dir()) executable_folder = resources->parent_path();
#ifdef ZARVO_DEVELOPER_FOLDER
  const std::optional<fs::path> developer_folder = fs::path(ZARVO_DEVELOPER_FOLDER);
#else
  const std::optional<fs::path> developer_folder;
#endif
  return geoip_folders(executable_folder, developer_folder);
}

}  // namespace

std::expected<std::unique_ptr<AsnSource>, std::string> open_asn_source(const std::string& path) {
  // Owns the opened database and exposes it only through AsnSource, so callers depend on neither
  // the file format nor the concrete type.
  class Database final : public AsnSource {
   public:
    explicit Database(ipdb::AsnDatabase db) : db_(std::move(db)) {}
    std::optional<ipdb::AsnRecord> lookup(const net::IpAddress& address) const override { return db_.lookup(address); }

   private:
    ipdb::AsnDatabase db_;
  };
  auto db = ipdb::AsnDatabase::open(path);
  if (!db) return std::unexpected(std::move(db.error()));
  return std::make_unique<Database>(std::move(*db));
}

CarrierRanges read_carrier_ranges(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return {};
  // A member that is absent or not an array empties its own table only; the other one is still
  // read.
  auto table = [&](const char* name) {
    auto it = parsed->find(name);
    return it == parsed->end() ? CarrierRangeTable{} : read_table(*it);
  };
  return CarrierRanges{table("mobile"), table("wireline")};
}

IpAttributionData::IpAttributionData(DatabaseOpener open_database, RangeLoader load_ranges)
    : open_database_(std::move(open_database)), load_ranges_(std::move(load_ranges)) {}

void IpAttributionData::reset() {
  // The three mutexes are taken together with deadlock avoidance, so this cannot lock up against a
  // lookup that holds one and waits for another. It also waits for a running lookup to end before
  // the database goes away. References handed out by carrier_ranges are dead afterwards.
  std::scoped_lock lock(setup_mutex_, lookup_mutex_, ranges_mutex_);
  database_tried_ = false;
  database_.reset();
  ranges_.reset();
}

bool IpAttributionData::database_available() {
  std::lock_guard lock(setup_mutex_);
  if (!database_tried_) {
    database_ = open_database_();
    // Set after the opener returns, so a null result is remembered and not tried again, while an
    // opener that throws is called again next time.
    database_tried_ = true;
  }
  return database_ != nullptr;
}

// The reference outlives the lock and holds until reset. The loader runs with the mutex held, so
// it must not call carrier_ranges or reset on the same object.
const CarrierRanges& IpAttributionData::carrier_ranges() {
  std::lock_guard lock(ranges_mutex_);
  if (!ranges_) ranges_ = load_ranges_();
  return *ranges_;
}

std::vector<fs::path> geoip_folders(const std::optional<fs::path>& executable_folder,
                                    const std::optional<fs::path>& developer_folder) {
  std::vector<fs::path> folders;
  if (executable_folder) {
    folders.push_back(*executable_folder / "resources" / "geoip");
    folders.push_back(*executable_folder / "geoip");
  }
  if (developer_folder) folders.push_back(*developer_folder / "resources" / "geoip");
  return folders;
}

// Each name is searched for separately, so the database and the ranges may come from different
// folders. An earlier folder wins, which puts files beside the executable ahead of the developer
// folder.
std::optional<fs::path> first_geoip_file(const std::vector<fs::path>& folders, std::string_view name) {
  for (const auto& folder : folders)
    if (const fs::path file = folder / name; desktop::is_file(file)) return file;
  return std::nullopt;
}

IpAttributionData& program_ip_attribution_data() {
  // The static is set up once even when threads race to it. The folders are worked out inside the
  // lambdas, so only when a part is first needed, and again after a reset.
  static IpAttributionData data([] { return open_program_database(program_geoip_folders()); },
                                [] { return load_program_ranges(program_geoip_folders()); });
  return data;
}

std::optional<IpOperator> classify_ip_operator(const net::IpAddress& address, const ipdb::AsnRecord& record,
                                               IpAttributionData& data) {
  // A record without a usable name gives nothing even when it has a number, and attribute_ips then
  // counts the address as unattributed.
  if (!record.organization) return std::nullopt;
  const std::string_view organization = text::trim_unicode_whitespace(*record.organization);
  if (organization.empty()) return std::nullopt;
  const std::string lowered = ascii_lowered(organization);
  // The number is kept whichever step decides below, even when a carrier's name replaces the
  // organisation. Other is what remains when no step matches.
  IpOperator op{std::string(organization), record.number.value_or(0), &kOtherOperator};

  // The carrier ranges hold IPv4 networks for mapped addresses too.
  const net::IpAddress plain = net::without_ipv4_mapping(address);
  const CarrierRanges& ranges = data.carrier_ranges();
  // Mobile goes first, so an address that matches in both tables is Cellular.
  if (const CarrierRange* range = matching_range(ranges.mobile, plain, lowered)) {
    op.organization = range->carrier;
    op.kind = &kCellularOperator;
    return op;
  }
  if (const CarrierRange* range = matching_range(ranges.wireline, plain, lowered)) {
    op.organization = range->carrier;
    op.kind = &kBroadbandOperator;
    return op;
  }
  if (record.number) {
    for (const auto& row : kAsnKinds)
      if (row.asn == *record.number) {
        op.kind = row.kind;
        return op;
      }
  }
  for (const auto& row : kKeywordKinds)
    if (lowered.find(row.keyword) != std::string::npos) {
      op.kind = row.kind;
      return op;
    }
  return op;
}

IpAttributionSummary attribute_ips(const std::vector<std::string>& addresses, IpAttributionData& data) {
  IpAttributionSummary summary;
  // Asked once for the whole list. Without a database no address is even parsed, and every entry
  // ends up unattributed.
  summary.database_available = data.database_available();
  summary.total_addresses = addresses.size();

  // The standard library has no hash for pairs. Collisions and wrap-around do no harm, because the
  // map still compares whole keys.
  struct GroupKeyHash {
    std::size_t operator()(const std::pair<std::string, std::uint32_t>& key) const {
      return std::hash<std::string>()(key.first) * 31 + key.second;
    }
  };
  // Maps a group key to its position in summary.operators; group_ips runs parallel to that vector.
  // Positions stay right while the vectors grow, where pointers would not.
  std::unordered_map<std::pair<std::string, std::uint32_t>, std::size_t, GroupKeyHash> group_index;
  std::vector<std::unordered_set<std::string>> group_ips;
  std::unordered_set<std::string> unattributed;

  for (const auto& entry : addresses) {
    const std::string_view trimmed = text::trim_unicode_whitespace(entry);
    std::optional<IpOperator> op;
    if (summary.database_available) {
      if (auto address = net::parse_ip_address(trimmed)) {
        // The database lock is held through classification as well. That keeps reset out, so the
        // range tables in use there stay alive.
        op = data.with_database([&](const AsnSource& db) -> std::optional<IpOperator> {
          auto record = db.lookup(*address);
          if (!record) return std::nullopt;
          return classify_ip_operator(*address, *record, data);
        });
      }
    }
    if (!op) {
      // A blank entry is counted but not listed.
      if (!trimmed.empty()) unattributed.emplace(trimmed);
      continue;
    }
    ++summary.attributed;
    // The size before the push is the position the new group will get. The key holds its own copy
    // of the name, so moving op into the group below leaves the map intact.
    auto [it, added] = group_index.try_emplace({op->organization, op->asn}, summary.operators.size());
    if (added) {
      summary.operators.push_back(IpOperatorGroup{std::move(*op), 0, {}});
      group_ips.emplace_back();
    }
    ++summary.operators[it->second].count;
    // Distinct means distinct as text: two spellings of one address are listed separately.
    group_ips[it->second].emplace(trimmed);
  }

  // Has to run before the operators are sorted, since group_ips matches them by position.
  for (std::size_t i = 0; i < summary.operators.size(); ++i) {
    auto& ips = summary.operators[i].ips;
    ips.assign(group_ips[i].begin(), group_ips[i].end());
    std::sort(ips.begin(), ips.end());
  }
  // With equal counts, the group with more distinct addresses comes first: 5 entries from 3
  // addresses go before 5 from 2. Name and number settle the rest, and as no two groups share
  // both, the order does not depend on the hash map.
  std::sort(summary.operators.begin(), summary.operators.end(), [](const IpOperatorGroup& a, const IpOperatorGroup& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.ips.size() != b.ips.size()) return a.ips.size() > b.ips.size();
    if (a.op.organization != b.op.organization) return a.op.organization < b.op.organization;
    return a.op.asn < b.op.asn;
  });
  summary.unattributed_ips.assign(unattributed.begin(), unattributed.end());
  std::sort(summary.unattributed_ips.begin(), summary.unattributed_ips.end());
  // Counts entries, repeats and blanks included, so it can exceed the length of the list: of 5
  // entries with 2 attributed, one blank and one unreadable text given twice, it is 3 while the
  // list holds 1.
  summary.unattributed = summary.total_addresses - summary.attributed;
  return summary;
}

// ordered_json writes members in the order they are set, so moving a line here changes the output.
// Each group's kind must be non-null. In an entry, count includes repeats and unique_ips does not.
std::string written_summary(const IpAttributionSummary& summary) {
  ordered_json operators = ordered_json::array();
  for (const auto& group : summary.operators) {
    ordered_json entry = ordered_json::object();
    entry["organization"] = group.op.organization;
    entry["asn"] = group.op.asn;
    entry["kind"] = group.op.kind->kind;
    entry["lead"] = group.op.kind->lead;
    entry["lead_rank"] = group.op.kind->lead_rank;
    entry["count"] = group.count;
    entry["unique_ips"] = group.ips.size();
    entry["ips"] = group.ips;
    operators.push_back(std::move(entry));
  }
  ordered_json out = ordered_json::object();
  out["database_available"] = summary.database_available;
  out["total_addresses"] = summary.total_addresses;
  out["attributed"] = summary.attributed;
  out["unattributed"] = summary.unattributed;
  out["operators"] = std::move(operators);
  out["unattributed_ips"] = summary.unattributed_ips;
  return json_text(out);
}

}  // namespace zarvo::analysis
