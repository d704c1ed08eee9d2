/*
 * Pins down what read_hit_context returns for a stored row: the target, its neighbours on both
 * sides, and the error texts. The tests build small SQLite stores in fresh folders, read them back
 * by path, and compare the result as one short line or as the JSON from written_context. The
 * message tests share the rows that context_store lays out, so a change to those rows can shift
 * several expected values at once.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "analysis/content_search.hpp"
#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace st = stores::testing;

// A thread t of m1..m10 in time order (rows stored out of order), m11 in
// another thread, m12 and m13 without a thread (one NULL), m14 whose payload
// is not JSON, and m15 sharing m5's time.
std::string context_store() {
  const auto dir = st::fresh_dir("hit-context");
  const auto path = dir / "messages.sqlite";
  std::string schema = st::schema_sql("messages");
  // Older back ends left a message without a thread NULL.
  const std::string strict = "thread_id TEXT NOT NULL DEFAULT ''";
  // The replacement needs this exact text in the schema: without it find gives npos and replace
  // throws. Without the swap, the NULL of row 13 would break the constraint.
  schema.replace(schema.find(strict), strict.size(), "thread_id TEXT");
  auto db = st::open_store(path);
  st::exec(db, schema);
  std::string sql;
  const int rows[] = {7, 3, 10, 1, 5, 9, 2, 8, 4, 6};
  // Insertion order differs from time order, so neighbours given in insertion order would fail.
  // The day is padded to two digits because the times are text: '01-03' sorts before '01-10',
  // while '01-3' would not.
  for (int m : rows)
    sql += fmt::format(
        "INSERT INTO messages(row_id, thread_id, sent_sort, payload) VALUES ({0}, 't', "
        "'2024-01-{1:02}T00:00:00', '{{\"id\":\"m{0}\",\"z\":1,\"a\":2}}');",
        m, m);
  sql +=
      "INSERT INTO messages(row_id, thread_id, sent_sort, payload) VALUES "
      "(11, 'other', '2024-01-05T00:00:00', '{\"id\":\"m11\"}'),"
      "(12, '', '2024-01-01T00:00:00', '{\"id\":\"m12\"}'),"
      "(13, NULL, '2024-01-02T00:00:00', '{\"id\":\"m13\"}'),"
      "(14, 't', '2024-01-04T12:00:00', 'not json'),"
      "(15, 't', '2024-01-05T00:00:00', '{\"id\":\"m15\"}');";
  st::exec(db, sql);
  return path.string();
}

std::string ids(const std::vector<ordered_json>& list) {
  std::string out;
  for (const auto& m : list) out += (out.empty() ? "" : " ") + m.value("id", std::string("?"));
  return out;
}

// Shows a result as one line, with a missing target as null and an entry without an id as "?".
std::string context_shown(const std::expected<HitContext, std::string>& c) {
  if (!c) return "error: " + c.error();
  return fmt::format("[{}] {} [{}]", ids(c->before), c->target ? c->target->value("id", std::string("?")) : "null",
                     ids(c->after));
}

TEST(ReadHitContext, GivesTheThreadNeighboursOldestFirst) {
  const std::string path = context_store();
  // Row 5 with a limit of 2 takes m14 and m4 before it and then drops m14, which leaves [m4]. m15
  // has the same time as m5 and is expected after it.
  const struct {
    const char* kind;
    std::int64_t row;
    std::uint64_t around;
    const char* want;
  } cases[] = {
      // m14 (not JSON) counts against the limit and is left out after it.
      {"message", 5, 2, "[m4] m5 [m15 m6]"},
      {"message", 5, 3, "[m3 m4] m5 [m15 m6 m7]"},
      {"message", 1, 6, "[] m1 [m2 m3 m4 m5 m15]"},
      {"message", 10, 0, "[] m10 []"},
      {"sms", 11, 6, "[] m11 []"},
      // The empty thread and NULL are one thread.
      {"message", 12, 6, "[] m12 [m13]"},
      {"message", 13, 6, "[m12] m13 []"},
      {"message", 14, 1, "[m4] null [m5]"},
      {"message", 99, 6, "error: Query returned no rows"},
      {"email", 99, 6, "error: no such table: emails"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(context_shown(read_hit_context(c.kind, path, c.row, c.around)), c.want) << c.row;
}

// The member z stands before a in the stored text, so output with sorted keys would fail.
TEST(ReadHitContext, KeepsPayloadsAsStored) {
  const std::string path = context_store();
  auto context = read_hit_context("message", path, 5, 0);
  // Stops the test on an error, since reading *context without a value is undefined.
  ASSERT_TRUE(context);
  EXPECT_EQ(written_context(*context).text, R"({"before":[],"target":{"id":"m5","z":1,"a":2},"after":[]})");
}

TEST(ReadHitContext, ReadsEmailsAndIpLogsWithoutNeighbours) {
  const auto dir = st::fresh_dir("hit-context-other");
  {
    // The handles end with this block, before the stores are read by path.
    auto emails = st::create_store(dir / "emails.sqlite", "emails");
    st::exec(emails,
             R"(INSERT INTO emails(row_id, email_id, payload) VALUES (1, 'e1', '{"subject":"s"}'), (2, 'e2', 'bad');)");
    auto ips = st::create_store(dir / "ips.sqlite", "ip_logs");
    st::exec(ips, R"(INSERT INTO ip_logs(row_id, ip, payload) VALUES (1, '10.0.0.1', '{"ip":"10.0.0.1"}');)");
  }
  const std::string emails = (dir / "emails.sqlite").string(), ips = (dir / "ips.sqlite").string();
  auto read = [](const char* kind, const std::string& path, std::int64_t row) {
    auto c = read_hit_context(kind, path, row, 6);
    return c ? written_context(*c).text : "error: " + c.error();
  };
  EXPECT_EQ(read("email", emails, 1), R"({"before":[],"target":{"subject":"s"},"after":[]})");
  EXPECT_EQ(read("email", emails, 2), R"({"before":[],"target":null,"after":[]})");
  // A missing email row gives a null target, while a missing message row is an error.
  EXPECT_EQ(read("email", emails, 3), R"({"before":[],"target":null,"after":[]})");
  EXPECT_EQ(read("ip", ips, 1), R"({"before":[],"target":{"ip":"10.0.0.1"},"after":[]})");
  // Any other kind reads the message table.
  EXPECT_EQ(read("message", emails, 1), "error: no such table: messages");
  const std::string missing = (dir / "missing.sqlite").string();
  EXPECT_EQ(read("ip", missing, 1), "error: unable to open database file: " + missing);
}

}  // namespace
}  // namespace zarvo::analysis
