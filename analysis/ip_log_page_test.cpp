#include "analysis/ip_log_page.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "stores/case_store.hpp"
#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace st = stores::testing;

// Dated rows 1, 2, 5, 6 and 7 (6 shares 1's time), undated 3 ('') and 4
// ('!'); 6's payload is not JSON.
std::string ip_log_store() {
  const auto path = st::fresh_dir("ip-log-page") / "ips.sqlite";
  auto db = st::create_store(path, "ip_logs");
  st::exec(db, R"(INSERT INTO ip_logs(row_id, ip, kind, source, source_detail, time_sort, payload) VALUES
      (1, '8.8.8.8', 'login', 'web', '', '2024-01-02T00:00:00', '{"id":"r1"}'),
      (2, '1.1.1.1', 'logout', 'App', '', '2024-01-01T00:00:00', '{"id":"r2"}'),
      (3, '9.9.9.9', '', '', 'Chrome', '', '{"id":"r3","z":1,"a":2}'),
      (4, '8.8.4.4', 'LOGIN', '', '', '!', '{"id":"r4"}'),
      (5, '2606:4700::1', 'session', 'web_app', '', '2024-01-03T00:00:00', '{"id":"r5"}'),
      (6, '8.8.8.8', 'login', '', '', '2024-01-02T00:00:00', 'not json'),
      (7, '4.4.4.4', '', 'webXapp', '', '2024-01-04T00:00:00', '{"id":"r7"}'))");
  return path.string();
}

// "total: the ids of the page", a payload that is not JSON as null.
std::string page_shown(const std::expected<std::string, std::string>& page) {
  if (!page) return "error: " + page.error();
  const json reply = json::parse(*page);
  std::string ids;
  for (const auto& log : reply["logs"])
    ids += (ids.empty() ? "" : " ") + (log.is_null() ? std::string("null") : log.value("id", std::string("?")));
  return fmt::format("{}: {}", reply["total"].get<std::uint64_t>(), ids);
}

TEST(ReadIpLogStorePage, FiltersSortsAndPagesTheRows) {
  const std::string path = ip_log_store();
  using Text = std::optional<std::string>;
  const struct {
    std::uint64_t offset, limit;
    Text search, from, to, direction;
    const char* want;
  } cases[] = {
      // Undated rows come last both ways (among them '!' sorts after ''
      // as any time text does); equal times keep row order.
      {0, 100, {}, {}, {}, {}, "7: r7 r5 r1 null r2 r4 r3"},
      {0, 100, {}, {}, {}, "asc", "7: r2 r1 null r5 r7 r3 r4"},
      {0, 100, {}, {}, {}, "ASC", "7: r7 r5 r1 null r2 r4 r3"},
      {0, 100, {}, {}, {}, " asc", "7: r7 r5 r1 null r2 r4 r3"},
      // Search: four columns, ASCII letters in any case, wildcards kept.
      {0, 100, " LOGIN ", {}, {}, {}, "3: r1 null r4"},
      {0, 100, "chrome", {}, {}, {}, "1: r3"},
      {0, 100, "web_app", {}, {}, "asc", "2: r5 r7"},
      {0, 100, "8.8.%.4", {}, {}, {}, "1: r4"},
      {0, 100, "  ", {}, {}, {}, "7: r7 r5 r1 null r2 r4 r3"},
      {0, 100, "nothing", {}, {}, {}, "0: "},
      // Bounds are texts compared with time_sort; undated rows never pass.
      {0, 100, {}, "2024-01-02", {}, {}, "4: r7 r5 r1 null"},
      {0, 100, {}, {}, " 2024-01-02T00:00:00 ", {}, "3: r1 null r2"},
      {0, 100, {}, "2024-01-02", "2024-01-03T00:00:00", "asc", "3: r1 null r5"},
      {0, 100, {}, "", "", {}, "7: r7 r5 r1 null r2 r4 r3"},
      {0, 100, "login", "2024-01-01T00:00:00", {}, {}, "2: r1 null"},
      // Pages.
      {5, 5, {}, {}, {}, {}, "7: r4 r3"},
      {2, 2, {}, {}, {}, "asc", "7: null r5"},
      {0, 0, {}, {}, {}, {}, "7: "},
      {10, 5, {}, {}, {}, {}, "7: "},
      {UINT64_MAX, UINT64_MAX, {}, {}, {}, {}, "7: "},
  };
  for (const auto& c : cases) {
    const IpLogPageRequest request{path, c.offset, c.limit, c.search, c.from, c.to, c.direction};
    EXPECT_EQ(page_shown(read_ip_log_store_page(request)), c.want)
        << c.offset << "/" << c.limit << " " << c.search.value_or("-") << " " << c.from.value_or("-") << " "
        << c.to.value_or("-") << " " << c.direction.value_or("-");
  }
}

TEST(ReadIpLogStorePage, WritesTheReplyInItsOrderWithPayloadsAsStored) {
  const std::string path = ip_log_store();
  EXPECT_EQ(read_ip_log_store_page({path, 0, 1, "chrome", {}, {}, {}}),
            R"({"ok":true,"total":1,"logs":[{"id":"r3","z":1,"a":2}]})");
}

TEST(ReadIpLogStorePage, PayloadsNestedDeeperThanAnyRecordReadAsNull) {
  const auto path = st::fresh_dir("ip-log-page-deep") / "ips.sqlite";
  auto db = st::create_store(path, "ip_logs");
  // 512 levels are the most a payload may nest; the 513th makes it unreadable.
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  st::exec(db, fmt::format("INSERT INTO ip_logs(row_id, ip, time_sort, payload) VALUES (1, '', '1', '{}'), "
                           "(2, '', '2', '{}')",
                           nested(512), nested(513)));
  auto page = read_ip_log_store_page({path.string(), 0, 10, {}, {}, {}, "asc"});
  ASSERT_TRUE(page) << page.error();
  const json reply = json::parse(*page);
  EXPECT_EQ(reply["total"], 2);
  EXPECT_TRUE(reply["logs"][0].is_array());
  EXPECT_TRUE(reply["logs"][1].is_null());
}

TEST(ReadIpLogStorePage, ReadsAtMostAThousandRows) {
  const auto path = st::fresh_dir("ip-log-page-large") / "ips.sqlite";
  auto db = st::create_store(path, "ip_logs");
  st::exec(db,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
           "INSERT INTO ip_logs(ip, time_sort, payload) SELECT '8.8.8.8', printf('2024-%04d', i), '{}' FROM n");
  auto page = read_ip_log_store_page({path.string(), 0, 5000, {}, {}, {}, {}});
  ASSERT_TRUE(page) << page.error();
  const json reply = json::parse(*page);
  EXPECT_EQ(reply["total"], 1200);
  EXPECT_EQ(reply["logs"].size(), kLargestIpLogPage);
}

TEST(ReadIpLogStorePage, FailsWithTheTextOfTheStepThatFailed) {
  const auto dir = st::fresh_dir("ip-log-page-failures");
  const std::string missing = (dir / "missing.sqlite").string();
  EXPECT_EQ(page_shown(read_ip_log_store_page({missing, 0, 10, {}, {}, {}, {}})),
            "error: " + stores::store_not_found_text("ip_logs", missing));

  const auto other = dir / "messages.sqlite";
  st::create_store(other, "messages");
  EXPECT_EQ(page_shown(read_ip_log_store_page({other.string(), 0, 10, {}, {}, {}, {}})),
            "error: " + stores::store_not_found_text("ip_logs", other.string()));

  // An older store without the column the search reads.
  const auto old = dir / "old.sqlite";
  {
    auto db = st::open_store(old);
    st::exec(db,
             "CREATE TABLE ip_logs (row_id INTEGER PRIMARY KEY, ip TEXT, time_sort TEXT, payload TEXT);"
             "INSERT INTO ip_logs(ip, time_sort, payload) VALUES ('8.8.8.8', '', NULL)");
  }
  EXPECT_EQ(page_shown(read_ip_log_store_page({old.string(), 0, 10, "x", {}, {}, {}})),
            "error: Failed to count SQLite IP logs: no such column: kind");
  EXPECT_EQ(page_shown(read_ip_log_store_page({old.string(), 0, 10, {}, {}, {}, {}})),
            "error: Failed to read SQLite IP logs: column 0 (payload) holds null, not text");
}

}  // namespace
}  // namespace zarvo::analysis
