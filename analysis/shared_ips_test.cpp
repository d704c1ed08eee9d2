#include "analysis/shared_ips.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace st = stores::testing;

std::string key_of(std::string_view text) {
  auto address = shared_ip_address(text);
  return address ? net::canonical_text(*address) : "skipped";
}

TEST(SharedIpAddress, NormalisesTheTextsOfTheReturns) {
  const struct {
    std::string_view text;
    const char* want;
  } cases[] = {
      {"8.8.8.8", "8.8.8.8"},
      {" 8.8.8.8 ", "8.8.8.8"},
      {"\u00a08.8.8.8\u3000", "8.8.8.8"},
      {"8.8.8.8:53", "8.8.8.8"},
      {"8.8.8.8:", "skipped"},
      {"8.8.8.8:5x", "skipped"},
      {"8.8.8.8: 53", "skipped"},
      {"[2606:4700::1]:443", "2606:4700::1"},
      {"[2606:4700::1]", "2606:4700::1"},
      {"[2606:4700::1]junk", "2606:4700::1"},
      {"[2606:4700::1", "skipped"},
      {"[8.8.8.8]:53", "skipped"},
      {"[::ffff:8.8.4.4]:80", "8.8.4.4"},
      {"::ffff:8.8.4.4", "8.8.4.4"},
      {"::ffff:8.8.4.4:80", "8.8.4.4"},
      {"2606:4700:0:0:0:0:0:0001", "2606:4700::1"},
      {"2606:4700::1:443", "2606:4700::1:443"},  // reads whole as IPv6 first
      {"::8.8.8.8", "::808:808"},
      {"fe80::1%eth0", "skipped"},
      {"2606:4700::1%eth0", "skipped"},
      {"", "skipped"},
      {"   ", "skipped"},
      {"not an address", "skipped"},
      {":53", "skipped"},
      // Not public.
      {"10.1.2.3", "skipped"},
      {"192.168.0.9", "skipped"},
      {"100.100.0.1", "skipped"},
      {"100.128.0.1", "100.128.0.1"},
      {"172.31.255.255", "skipped"},
      {"172.32.0.1", "172.32.0.1"},
      {"0.1.2.3", "skipped"},
      {"127.0.0.1:8080", "skipped"},
      {"169.254.1.1", "skipped"},
      {"192.0.2.1", "skipped"},
      {"198.51.100.7", "skipped"},
      {"203.0.113.7:443", "skipped"},
      {"203.0.114.7:443", "203.0.114.7"},
      {"224.0.0.1", "skipped"},
      {"239.255.255.255", "skipped"},
      {"255.255.255.255", "skipped"},
      {"255.255.255.254", "255.255.255.254"},
      {"240.0.0.1", "240.0.0.1"},
      {"198.18.0.1", "198.18.0.1"},
      {"192.0.0.8", "192.0.0.8"},
      {"::", "skipped"},
      {"::1", "skipped"},
      {"[::1]:80", "skipped"},
      {"::ffff:10.0.0.1", "skipped"},
      {"2001:db8::5", "skipped"},
      {"2001:db9::5", "2001:db9::5"},
      {"fd00::1", "skipped"},
      {"fc00::1", "skipped"},
      {"fe80::1", "skipped"},
      {"febf::1", "skipped"},
      {"fec0::1", "fec0::1"},
      {"ff02::1", "skipped"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_of(c.text), c.want) << c.text;
}

std::vector<IpProfileInput> profiles_from(const char* text) {
  return json::parse(text).get<std::vector<IpProfileInput>>();
}

std::string refusal(const char* text) {
  try {
    profiles_from(text);
    return "read";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(IpProfileInputs, ReadFromObjectsOrArrays) {
  auto profiles = profiles_from(R"([
      {"key": "A", "events": [{"ip": "8.8.8.8", "time": -5, "source": "login"}, {"ip": "1.1.1.1"}], "other": 1},
      ["B", [["9.9.9.9", 7, null], ["4.4.4.4"]], "/s.sqlite"],
      ["C"],
      {"key": "D", "store_path": null, "events": [{"ip": "2.2.2.2", "time": null, "source": null}]}])");
  ASSERT_EQ(profiles.size(), 4u);
  EXPECT_EQ(profiles[0].key, "A");
  ASSERT_EQ(profiles[0].events.size(), 2u);
  EXPECT_EQ(profiles[0].events[0].time, -5);
  EXPECT_EQ(profiles[0].events[0].source, "login");
  EXPECT_FALSE(profiles[0].events[1].time);
  EXPECT_FALSE(profiles[0].events[1].source);
  EXPECT_FALSE(profiles[0].store_path);
  EXPECT_EQ(profiles[1].store_path, "/s.sqlite");
  EXPECT_EQ(profiles[1].events[0].time, 7);
  EXPECT_EQ(profiles[1].events[1].ip, "4.4.4.4");
  EXPECT_TRUE(profiles[2].events.empty());
  EXPECT_FALSE(profiles[3].events[0].time);

  const struct {
    const char* text;
    const char* want;
  } refused[] = {
      {R"([{"events": []}])", "missing field `key`"},
      {R"([{"key": 5}])", "invalid type: integer `5`, expected a string"},
      {R"([{"key": "A", "events": null}])", "invalid type: null, expected a sequence"},
      {R"([{"key": "A", "events": [{"time": 1}]}])", "missing field `ip`"},
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "time": 1.5}]}])",
       "invalid type: floating point `1.5`, expected i64"},
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "time": 100.0}]}])",
       "invalid type: floating point `100.0`, expected i64"},
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "time": "100"}]}])", "invalid type: string \"100\", expected i64"},
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "time": 9223372036854775808}]}])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "source": 3}]}])", "invalid type: integer `3`, expected a string"},
      {R"([{"key": "A", "store_path": []}])", "invalid type: sequence, expected a string"},
      {R"([["A", [], null, 1]])", "invalid length 4, expected struct IpProfileInput with 3 elements"},
      {R"([[]])", "invalid length 0, expected struct IpProfileInput with 3 elements"},
      {R"([["A", [["8.8.8.8", 1, "x", 2]]]])", "invalid length 4, expected struct IpEvent with 3 elements"},
      {R"(["A"])", "invalid type: string \"A\", expected struct IpProfileInput"},
      {R"([{"key": "A", "events": [5]}])", "invalid type: integer `5`, expected struct IpEvent"},
  };
  for (const auto& c : refused) EXPECT_EQ(refusal(c.text), c.want) << c.text;
}

TEST(FindSharedIps, AnswersTheSharedAddressWithItsClosestPair) {
  const auto report = find_shared_ips(profiles_from(R"([
      {"key": "A", "events": [{"ip": "8.8.8.8:53", "time": 100, "source": " login "}, {"ip": "10.1.2.3", "time": 100}]},
      {"key": "B", "events": [{"ip": " 8.8.8.8 ", "time": 130}, {"ip": "10.1.2.3", "time": 100}]}])"));
  EXPECT_EQ(
      written_report(report).text,
      R"({"shared":[{"ip":"8.8.8.8","profiles":[)"
      R"({"key":"A","count":1,"first":100,"last":100,"uses":[{"time":100,"source":"login"}]},)"
      R"({"key":"B","count":1,"first":130,"last":130,"uses":[{"time":130,"source":""}]}],)"
      R"("closest_gap_seconds":30,"closest":{"first_key":"A","first_time":100,"second_key":"B","second_time":130}}],)"
      R"("unreadable":[]})");
}

// "ip: key count first..last (uses) ...; gap first_key@time/second_key@time"
std::string report_shown(const SharedIpReport& report) {
  std::string out;
  for (const auto& address : report.shared) {
    out += address.ip + ":";
    for (const auto& p : address.profiles)
      out += fmt::format(" {} {} {}..{}", p.key, p.count, p.first ? std::to_string(*p.first) : "-",
                         p.last ? std::to_string(*p.last) : "-");
    if (address.closest)
      out += fmt::format("; {} {}@{}/{}@{}", *address.closest_gap_seconds, address.closest->first_key,
                         address.closest->first_time, address.closest->second_key, address.closest->second_time);
    else
      out += address.closest_gap_seconds ? "; gap without a pair" : "; none";
    out += "\n";
  }
  out += "unreadable:";
  for (const auto& key : report.unreadable) out += " " + key;
  return out;
}

TEST(FindSharedIps, TalliesProfilesByPositionAndOrdersTheReply) {
  const struct {
    const char* profiles;
    const char* want;
  } cases[] = {
      // Fewer than two profiles, or an address of one profile alone.
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "time": 1}, {"ip": "8.8.8.8", "time": 2}]}])", "unreadable:"},
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8"}]}, {"key": "B", "events": [{"ip": "8.8.4.4"}]}])", "unreadable:"},
      // Never listed, even when every profile used them.
      {R"([{"key": "A", "events": [{"ip": "10.1.2.3"}, {"ip": "192.168.0.9"}, {"ip": "100.100.0.1"}, {"ip": "2001:db8::5"}, {"ip": "fd00::1"}]},
           {"key": "B", "events": [{"ip": "10.1.2.3"}, {"ip": "192.168.0.9"}, {"ip": "100.100.0.1"}, {"ip": "2001:db8::5"}, {"ip": "fd00::1"}]}])",
       "unreadable:"},
      // Undated uses only: no times and no pair.
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8"}]}, {"key": "B", "events": [{"ip": "8.8.8.8"}]}])",
       "8.8.8.8: A 1 -..- B 1 -..-; none\nunreadable:"},
      // One profile dated: still no pair.
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "time": 5}]}, {"key": "B", "events": [{"ip": "8.8.8.8"}]}])",
       "8.8.8.8: A 1 5..5 B 1 -..-; none\nunreadable:"},
      // The same second.
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "time": 50}]}, {"key": "B", "events": [{"ip": "8.8.8.8", "time": 50}]}])",
       "8.8.8.8: A 1 50..50 B 1 50..50; 0 A@50/B@50\nunreadable:"},
      // The same key twice is two profiles, named twice in the pair.
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "time": 10}]}, {"key": "A", "events": [{"ip": "8.8.8.8", "time": 12}]}])",
       "8.8.8.8: A 1 10..10 A 1 12..12; 2 A@10/A@12\nunreadable:"},
      // Neighbours of one profile never pair; of equal gaps the earlier wins.
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "time": 0}, {"ip": "8.8.8.8", "time": 1}, {"ip": "8.8.8.8", "time": 40}]},
           {"key": "B", "events": [{"ip": "8.8.8.8", "time": 20}, {"ip": "8.8.8.8", "time": 60}]}])",
       "8.8.8.8: A 3 0..40 B 2 20..60; 19 A@1/B@20\nunreadable:"},
      // Equal times sort by position, so the later profile is second.
      {R"([{"key": "B", "events": [{"ip": "8.8.8.8", "time": 7}]}, {"key": "A", "events": [{"ip": "8.8.8.8", "time": 7}]}])",
       "8.8.8.8: A 1 7..7 B 1 7..7; 0 B@7/A@7\nunreadable:"},
      // Profiles by count, then key; addresses by profile count, then by
      // having a pair, by gap, by text.
      {R"([{"key": "C", "events": [{"ip": "9.9.9.9", "time": 1}, {"ip": "1.1.1.1"}, {"ip": "2.2.2.2", "time": 1}, {"ip": "3.3.3.3", "time": 1}]},
           {"key": "B", "events": [{"ip": "9.9.9.9", "time": 3}, {"ip": "9.9.9.9", "time": 2}, {"ip": "1.1.1.1"}, {"ip": "2.2.2.2", "time": 9}, {"ip": "3.3.3.3", "time": 9}]},
           {"key": "A", "events": [{"ip": "9.9.9.9", "time": 4}]}])",
       "9.9.9.9: B 2 2..3 A 1 4..4 C 1 1..1; 1 C@1/B@2\n"
       "2.2.2.2: B 1 9..9 C 1 1..1; 8 C@1/B@9\n"
       "3.3.3.3: B 1 9..9 C 1 1..1; 8 C@1/B@9\n"
       "1.1.1.1: B 1 -..- C 1 -..-; none\nunreadable:"},
      // Times far apart differ by more than a signed 64-bit number holds.
      {R"([{"key": "A", "events": [{"ip": "8.8.8.8", "time": -9223372036854775808}]},
           {"key": "B", "events": [{"ip": "8.8.8.8", "time": 9223372036854775807}]}])",
       "8.8.8.8: A 1 -9223372036854775808..-9223372036854775808 B 1 9223372036854775807..9223372036854775807; "
       "18446744073709551615 A@-9223372036854775808/B@9223372036854775807\nunreadable:"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_shown(find_shared_ips(profiles_from(c.profiles))), c.want) << c.profiles;
}

TEST(FindSharedIps, KeepsTheFirstUsesAfterSortingAndCountsThemAll) {
  IpProfileInput many{"A", {}, {}};
  // 2500 uses: undated ones first, dated ones from the latest down.
  for (int i = 0; i < 600; ++i) many.events.push_back(IpEvent{"8.8.8.8", std::nullopt, fmt::format("u{}", i)});
  for (int i = 1900; i > 0; --i) many.events.push_back(IpEvent{"8.8.8.8", 1000 + i, "d"});
  // Equal times keep their order of arrival.
  many.events.push_back(IpEvent{"8.8.8.8", 1001, "second"});
  const auto report = find_shared_ips({many, IpProfileInput{"B", {IpEvent{"8.8.8.8", 5000, {}}}, {}}});
  ASSERT_EQ(report.shared.size(), 1u);
  const auto& a = report.shared[0].profiles[0];
  EXPECT_EQ(a.key, "A");
  EXPECT_EQ(a.count, 2501u);
  EXPECT_EQ(a.first, 1001);
  EXPECT_EQ(a.last, 2900);
  ASSERT_EQ(a.uses.size(), kUsesPerProfile);
  EXPECT_EQ(a.uses[0].time, 1001);
  EXPECT_EQ(a.uses[0].source, "d");
  EXPECT_EQ(a.uses[1].source, "second");
  EXPECT_EQ(a.uses[1900].time, 2900);
  EXPECT_FALSE(a.uses[1901].time);
  EXPECT_EQ(a.uses[1901].source, "u0");
  EXPECT_EQ(a.uses[1999].source, "u98");
  // The timeline holds every dated use, beyond the cut too.
  EXPECT_EQ(report.shared[0].closest_gap_seconds, 2100u);
}

TEST(FindSharedIps, ReadsStoresAndFallsBackToEventsWhenOneCannotBeRead) {
  const auto dir = st::fresh_dir("shared-ips-stores");
  const auto store = dir / "a.sqlite";
  {
    auto db = st::create_store(store, "ip_logs");
    st::exec(db, R"(INSERT INTO ip_logs(row_id, ip, kind, source, time_sort, payload) VALUES
        (1, '8.8.8.8', 'login', '  ', '1970-01-01T00:01:40', '{}'),
        (2, '[2606:4700::1]:443', 'session', ' web ', '1970-01-01T00:01:40.5', '{}'),
        (3, '2606:4700::1', '', '', '1970-01-01T00:01:40Z', '{}'),
        (4, '8.8.8.8', 'login', 'app', '!', '{}'),
        (5, '8.8.8.8', '', '', '', '{}'))");
  }
  // A store whose third row holds NULL: nothing of it is used.
  const auto loose = dir / "loose.sqlite";
  {
    std::string schema = st::schema_sql("ip_logs");
    for (std::size_t at; (at = schema.find(" NOT NULL")) != std::string::npos;) schema.erase(at, 9);
    auto db = st::open_store(loose);
    st::exec(db, schema);
    st::exec(db, R"(INSERT INTO ip_logs(ip, kind, source, time_sort, payload) VALUES
        ('8.8.8.8', 'x', '', '1970-01-01T00:02:00', '{}'), ('2606:4700::1', 'x', '', '', '{}'),
        ('8.8.8.8', NULL, '', '', '{}'))");
  }
  const auto other = dir / "messages.sqlite";
  st::create_store(other, "messages");
  st::write_file(dir / "text.sqlite", "not a database");

  auto profile = [](const char* key, const std::string& path, const char* ip, std::int64_t time) {
    return IpProfileInput{key, {IpEvent{ip, time, "inline"}}, path};
  };
  const auto report = find_shared_ips({
      profile("store", store.string(), "9.9.9.9", 1),
      profile("missing", (dir / "missing.sqlite").string(), "8.8.8.8", 130),
      profile("empty path", "", "2606:4700::1", 500),
      profile("no table", other.string(), "4.4.4.4", 1),
      profile("loose", loose.string(), "4.4.4.4", 2),
      profile("not sqlite", (dir / "text.sqlite").string(), "9.9.9.9", 3),
  });
  EXPECT_EQ(report_shown(report),
            "4.4.4.4: loose 1 2..2 no table 1 1..1; 1 no table@1/loose@2\n"
            "8.8.8.8: store 3 100..100 missing 1 130..130; 30 store@100/missing@130\n"
            "2606:4700::1: store 2 -..- empty path 1 500..500; none\n"
            "unreadable: missing no table loose not sqlite");
  // The store's events are not used: 9.9.9.9 is only the unreadable one's.
  // The store's own rows: the label is the source, else the kind; only the
  // back end's whole-second form is a time.
  const auto with_store =
      find_shared_ips({profile("store", store.string(), "9.9.9.9", 1),
                       IpProfileInput{"B", {IpEvent{"8.8.8.8", 100, {}}, IpEvent{"2606:4700::1", 100, {}}}, {}}});
  EXPECT_EQ(
      written_report(with_store).text,
      R"({"shared":[{"ip":"8.8.8.8","profiles":[{"key":"store","count":3,"first":100,"last":100,"uses":[)"
      R"({"time":100,"source":"login"},{"time":null,"source":"app"},{"time":null,"source":""}]},)"
      R"({"key":"B","count":1,"first":100,"last":100,"uses":[{"time":100,"source":""}]}],)"
      R"("closest_gap_seconds":0,"closest":{"first_key":"store","first_time":100,"second_key":"B","second_time":100}},)"
      R"({"ip":"2606:4700::1","profiles":[{"key":"store","count":2,"first":null,"last":null,"uses":[)"
      R"({"time":null,"source":"web"},{"time":null,"source":""}]},)"
      R"({"key":"B","count":1,"first":100,"last":100,"uses":[{"time":100,"source":""}]}],)"
      R"("closest_gap_seconds":null,"closest":null}],"unreadable":[]})");
}

}  // namespace
}  // namespace zarvo::analysis
