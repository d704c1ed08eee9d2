/*
 * Checks the LIKE pattern helper, the two clause builders and the two store readers, mostly
 * against real SQLite files made in fresh directories. Store helpers write rows and return just
 * the path, which the readers then open themselves. page_of and analysis_of run a reader and
 * flatten its reply, or its error, to one string, so a table of cases can hold the wanted text.
 * Both use the one lock of page_lock; the poisoning test needs a lock of its own.
 */
#include "analysis/email_store.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/content_search.hpp"
#include "analysis/like_pattern.hpp"
#include "platform/json/json.hpp"
#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace st = stores::testing;
using messages::SqlClauses;
using sync::PoisonableMutex;

// Escaping the wildcards before the backslash would double the backslash just added: "%" would
// become "\%" and then "\\%", a literal backslash followed by a live wildcard. An empty term gives
// "%%", which matches any text.
TEST(LikeContainsPattern, EscapesTheBackslashFirstThenBothWildcards) {
  const std::pair<const char*, const char*> cases[] = {
      {"a_b%c", "%a\\_b\\%c%"}, {"\\", "%\\\\%"}, {"\\%", "%\\\\\\%%"},
      {"50%", "%50\\%%"},       {"", "%%"},       {"caf\u00e9", "%caf\u00e9%"},
  };
  for (const auto& [term, want] : cases) EXPECT_EQ(like_contains_pattern(term), want) << term;
}

// Runs the patterns through SQLite itself, since the escaped text is only right if LIKE reads it
// so. Unescaped, "50%" would also match "up 500 today", and "a_b" would match "axb".
TEST(LikeContainsPattern, MatchesTheTermLiterallyInSqlite) {
  auto db = st::create_store(st::fresh_dir("like") / "e.sqlite", "emails");
  const struct {
    const char* subject;
    const char* term;
    bool matches;
  } cases[] =
      {
          {"up 50% today", "50%", true}, {"up 500 today", "50%", false}, {"a_b", "a_b", true},
          {"axb", "a_b", false},         {"C:\\dir", "\\d", true},       {"C:dir", "\\d", false},
          {"Caf\u00e9", "caf", true},  // LIKE ignores the case of ASCII letters
      };
  for (const auto& c : cases) {
    // LIKE has no escape character in SQLite unless the ESCAPE clause names one; without it the
    // added backslashes would have to occur in the subject.
    auto statement = db.prepare("SELECT ?1 LIKE ?2 ESCAPE '\\'");
    ASSERT_TRUE(statement);
    // A named local, because the bound view has to stay valid until the statement has been
    // stepped.
    const std::string pattern = like_contains_pattern(c.term);
    ASSERT_TRUE(statement->bind_all({c.subject, std::string_view(pattern)}));
    EXPECT_EQ(statement->single_int64(), c.matches ? 1 : 0) << c.subject << " / " << c.term;
  }
}

// Puts the clauses and their bound values into one string, values in bound order, so a placeholder
// without its value, or values in the wrong order, shows up as a text difference.
std::string shown_clauses(const SqlClauses& out) {
  std::string text = fmt::format("{}", fmt::join(out.clauses, " AND "));
  for (const auto& value : out.values) text += " [" + value + "]";
  return text;
}

TEST(EmailFilterClauses, SubjectTermsAndDirectionAreTrimmedAndLowerCasedInFull) {
  using Texts = std::vector<std::string>;
  const struct {
    Texts exclude;
    const char* direction;
    Texts owners;
    const char* want;
  } cases[] = {
      {{}, "", {}, ""},
      {{"", "  ", "\u3000"}, "", {}, ""},
      {{" \u00c9T\u00c9 ", "a_b"},
       "",
       {},
       "subject NOT LIKE ? ESCAPE '\\' AND subject NOT LIKE ? ESCAPE '\\' [%\u00e9t\u00e9%] [%a\\_b%]"},
      {{},
       " Outgoing ",
       {"ME@Example.com ", "nobody", "me@example.com"},
       "(from_addr LIKE ? ESCAPE '\\' OR from_addr LIKE ? ESCAPE '\\') [%me@example.com%] [%me@example.com%]"},
      {{}, "INCOMING", {"a_b@x"}, "NOT (from_addr LIKE ? ESCAPE '\\') [%a\\_b@x%]"},
      {{}, "outgoing", {}, ""},
      {{}, "outgoing", {"no at sign", " "}, ""},
      {{}, "sent", {"me@x"}, ""},
      {{}, "out going", {"me@x"}, ""},
      {{"spam"},
       "incoming",
       {"me@x"},
       "subject NOT LIKE ? ESCAPE '\\' AND NOT (from_addr LIKE ? ESCAPE '\\') [%spam%] [%me@x%]"},
  };
  for (const auto& c : cases) {
    // New for each case, as the builders add to what they are given and clauses of an earlier case
    // would show up in this one.
    SqlClauses out;
    email_subject_direction_clauses(c.exclude, c.direction, c.owners, out);
    EXPECT_EQ(shown_clauses(out), c.want) << c.direction;
  }
}

// SQLite's own lower() folds ASCII letters only, so the pattern must leave "É" as it is:
// lower(payload) still holds "É", and a pattern with "é" would miss it. The upper date bound needs
// its own test for '' because an empty date sorts before any bound; the lower bound rejects it by
// comparison alone.
TEST(EmailFilterClauses, TheSearchKeepsItsWildcardsAndLowerCasesOnlyAscii) {
  const struct {
    EmailTextFilter filter;
    const char* want;
  } cases[] = {
      {{"", "", ""}, ""},
      {{" \t ", " ", "\n"}, ""},
      {{" 50% \u00c9t\u00c9 A_B ", "", ""}, "lower(payload) LIKE ? [%50% \u00c9t\u00c9 a_b%]"},
      {{"", " 2024-01-01 ", ""}, "date_utc >= ? [2024-01-01]"},
      {{"x", "2024", "2025 "},
       "lower(payload) LIKE ? AND date_utc >= ? AND (date_utc <> '' AND date_utc <= ?) [%x%] [2024] [2025]"},
  };
  for (const auto& c : cases) {
    SqlClauses out;
    email_text_date_clauses(c.filter, out);
    EXPECT_EQ(shown_clauses(out), c.want) << c.filter.search;
  }
}

// ---- pages ------------------------------------------------------------------

struct EmailRow {
  const char* email_id;
  // Empty for an undated e-mail. Dates are compared as text, so they have to be in a form whose
  // text order is their time order.
  const char* date_utc;
  const char* from_addr;
  const char* subject;
  // Stored as given and not checked here, so a test can also put in text that is no JSON.
  const char* payload;
};

// Leaves row_id to SQLite, which numbers the rows in the order of the list. The statement and the
// connection are locals and end with the function, so the reader later opens a store nobody is
// writing to.
fs::path email_store(const std::string& name, std::initializer_list<EmailRow> rows) {
  const fs::path path = st::fresh_dir(name) / "emails.sqlite";
  auto db = st::create_store(path, "emails");
  auto insert = db.prepare("INSERT INTO emails(email_id, date_utc, from_addr, subject, payload) VALUES (?,?,?,?,?)");
  // EXPECT and not ASSERT here and below: the ASSERT macros return without a value, so they do not
  // compile in a function that returns a path.
  EXPECT_TRUE(insert);
  for (const auto& row : rows) {
    EXPECT_TRUE(insert->bind_all({row.email_id, row.date_utc, row.from_addr, row.subject, row.payload}));
    EXPECT_TRUE(insert->run());
  }
  return path;
}

// The fixture of the e-mail view: two dated e-mails a day apart and one
// undated, in row order e1, e2, e3.
fs::path three_emails() {
  // The rows differ in what the filters read: e1 has the owner's address inside a display name, e2
  // has a percent sign in its subject, and e3 has no date. The expected pages below depend on
  // these details.
  return email_store("three", {
                                  {"e1", "2024-01-01T10:00:00", "Me <me@example.com>", "Hello", R"({"id":"e1"})"},
                                  {"e2", "2024-01-02T10:00:00", "bob@other.org", "Re: 50% off", R"({"id":"e2"})"},
                                  {"e3", "", "carol@third.net", "no date", R"({"id":"e3"})"},
                              });
}

// One lock for the tests that expect a working reader. It must not be poisoned by any of them,
// because it lives until the program ends and later reads would fail.
PoisonableMutex& page_lock() {
  static PoisonableMutex lock;
  return lock;
}

EmailPageRequest page_request(const fs::path& path) {
  EmailPageRequest request;
  request.path = path.string();
  // The default limit is 0, which gives an empty page; a case that forgot to set it would see no
  // records.
  request.limit = 50;
  return request;
}

// "total: id id id" from a page reply, or the error text.
std::string page_of(const EmailPageRequest& request) {
  auto reply = read_email_store_page(page_lock(), request);
  // The error text takes the place of the page, so a failed read shows its reason in the
  // comparison.
  if (!reply) return reply.error();
  const json page = json::parse(*reply);
  std::string ids;
  // A record that is an object without an id shows as "?", and one that is no object, such as a
  // payload given as a JSON string, as "!".
  for (const auto& record : page["records"]) ids += " " + (record.is_object() ? record.value("id", "?") : "!");
  return fmt::format("{}:{}", page["total"].get<std::uint64_t>(), ids);
}

// The undated e3 comes last in both directions, so oldest first is not simply the reverse of
// newest first. An id list selects but does not order: e3, e1, e9 gives e1 and e3 in page order,
// and the unknown e9 is passed over. Ids are compared untrimmed, unlike search, terms and owners.
// Excluding "%" removes e2 alone; as a wildcard it would remove every row.
TEST(EmailStorePage, FiltersAndOrdersTheRecords) {
  const fs::path path = three_emails();
  using Texts = std::vector<std::string>;
  const struct {
    const char* what;
    // Changes just the fields the case is about; the rest stay as page_request sets them.
    std::function<void(EmailPageRequest&)> set;
    const char* want;
  } cases[] = {
      {"newest first by default", [](EmailPageRequest&) {}, "3: e2 e1 e3"},
      {"oldest first", [](EmailPageRequest& r) { r.reverse = false; }, "3: e1 e2 e3"},
      {"no ids", [](EmailPageRequest& r) { r.ids = Texts{}; }, "0:"},
      {"ids as given", [](EmailPageRequest& r) { r.ids = Texts{"e3", "e1", "e9"}; }, "2: e1 e3"},
      {"ids untrimmed", [](EmailPageRequest& r) { r.ids = Texts{" e1", "e2 "}; }, "0:"},
      {"outgoing",
       [](EmailPageRequest& r) {
         r.direction = " Outgoing ";
         r.owners = {"ME@Example.com "};
       },
       "1: e1"},
      {"incoming",
       [](EmailPageRequest& r) {
         // Incoming means that the sender contains none of the owners, so the undated e3 counts as
         // well as e2.
         r.direction = "incoming";
         r.owners = {"me@example.com"};
       },
       "2: e2 e3"},
      {"direction without owners", [](EmailPageRequest& r) { r.direction = "outgoing"; }, "3: e2 e1 e3"},
      {"search wildcard", [](EmailPageRequest& r) { r.text.search = "E_"; }, "3: e2 e1 e3"},
      {"search", [](EmailPageRequest& r) { r.text.search = " \"E2\" "; }, "1: e2"},
      {"blank search", [](EmailPageRequest& r) { r.text.search = " \n "; }, "3: e2 e1 e3"},
      {"from date", [](EmailPageRequest& r) { r.text.from_date = "2024-01-02"; }, "1: e2"},
      {"to date drops undated", [](EmailPageRequest& r) { r.text.to_date = "2024-12-31"; }, "2: e2 e1"},
      {"exclusion literal", [](EmailPageRequest& r) { r.exclude = {"50%"}; }, "2: e1 e3"},
      {"exclusion wildcard taken literally", [](EmailPageRequest& r) { r.exclude = {"%"}; }, "2: e1 e3"},
      {"exclusion case", [](EmailPageRequest& r) { r.exclude = {"HELLO", " "}; }, "2: e2 e3"},
      {"second of one",
       [](EmailPageRequest& r) {
         // The order is e2, e1, e3; skipping one and taking one leaves e1. The total stays 3, as
         // it counts the rows that pass the filters before the page is cut.
         r.offset = 1;
         r.limit = 1;
       },
       "3: e1"},
      {"limit 0", [](EmailPageRequest& r) { r.limit = 0; }, "3:"},
      {"beyond the end", [](EmailPageRequest& r) { r.offset = 7; }, "3:"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so the settings of one do not reach the next.
    EmailPageRequest request = page_request(path);
    c.set(request);
    EXPECT_EQ(page_of(request), c.want) << c.what;
  }
}

// Record a keeps its spaces, key order and written escape, which parsing and writing it again
// would lose. The text of c, put in raw, would close the records array and open another, so it has
// to arrive as a quoted string. The payload of d is valid JSON though no object, and goes in
// unquoted.
TEST(EmailStorePage, ReplyCarriesTheOffsetAsAskedAndPayloadsAsStored) {
  const fs::path path = email_store("verbatim", {
                                                    {"a", "2024-03-01", "", "", R"({ "z" : 1, "a" : "caf\u00e9" })"},
                                                    {"b", "2024-02-01", "", "", "not json {"},
                                                    {"c", "2024-01-01", "", "", R"(],{"injected":true},[)"},
                                                    {"d", "2023-01-01", "", "", "[1, 2]"},
                                                });
  EmailPageRequest request = page_request(path);
  request.offset = 0;
  auto reply = read_email_store_page(page_lock(), request);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"({"ok":true,"offset":0,"total":4,"records":[{ "z" : 1, "a" : "caf\u00e9" },)"
                    R"("not json {","],{\"injected\":true},[",[1, 2]]})");
  // Past the end, also beyond what SQLite's OFFSET takes: an empty page.
  for (std::uint64_t offset : {std::uint64_t{9}, std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
    // 2^63 is one more than the largest signed 64-bit integer, which is what SQLite counts in. The
    // reply still has to repeat the offset exactly as asked and give the full total.
    request.offset = offset;
    EXPECT_EQ(read_email_store_page(page_lock(), request),
              fmt::format(R"({{"ok":true,"offset":{},"total":4,"records":[]}})", offset));
  }
}

// The minutes part is padded to four digits so that text order equals number order; unpadded, 99
// would sort after 600. Newest first, index 0 is e600 and index 499 is 600 - 499 = e101.
TEST(EmailStorePage, APageHoldsAtMostFiveHundredRecords) {
  const fs::path path = st::fresh_dir("many") / "emails.sqlite";
  {
    // The inner block closes this connection before the reader opens the file.
    auto db = st::create_store(path, "emails");
    st::exec(db,
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
             "INSERT INTO emails(email_id, date_utc, payload) SELECT 'e' || i, printf('2024-01-01T00:%04d', i), "
             "'{\"id\":\"e' || i || '\"}' FROM n");
  }
  EmailPageRequest request = page_request(path);
  // Above kMaxEmailPageRecords, so the page is cut to 500 while the total still says 600.
  request.limit = 1000;
  const json page = json::parse(read_email_store_page(page_lock(), request).value());
  EXPECT_EQ(page["total"], 600);
  ASSERT_EQ(page["records"].size(), 500u);
  EXPECT_EQ(page["records"][0]["id"], "e600");
  EXPECT_EQ(page["records"][499]["id"], "e101");
}

// Runs the given SQL in a store without the program's own schema, for tests that need a missing
// table, a missing column or other column rules.
fs::path store_from_sql(const std::string& name, const std::string& sql) {
  const fs::path path = st::fresh_dir(name) / "emails.sqlite";
  auto db = st::open_store(path);
  st::exec(db, sql);
  return path;
}

// A store whose columns take any value, as stores of older back ends might.
fs::path loose_store(const std::string& name, const std::string& inserts) {
  // Columns declared without a type have no affinity, so the integer 5 stays an integer; a TEXT
  // column would turn it into '5' and the type check would have nothing to find. There is no NOT
  // NULL either, so NULL can be stored.
  return store_from_sql(name,
                        "CREATE TABLE emails(row_id INTEGER PRIMARY KEY, email_id, date_utc, from_addr, to_addr, "
                        "subject, domains, public_ips, payload);" +
                            inserts);
}

int variable_limit() {
  auto db = st::open_store(st::fresh_dir("limits") / "x.sqlite");
  // A new value of -1 leaves the limit unchanged and returns the current one. One id more than
  // this is the smallest list sure to fail.
  return sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

// A file that is missing and a file without the emails table give the same message, with the path
// in it. Other failures begin with the step that failed, counting or reading a record, followed by
// the reason.
TEST(EmailStorePage, FailuresNameTheirStep) {
  const fs::path missing = st::fresh_dir("gone") / "emails.sqlite";
  const struct {
    const char* what;
    fs::path path;
    std::optional<std::vector<std::string>> ids;
    // Set only for the table without date_utc: the date bound makes the count name that column, so
    // the failure comes from the count.
    const char* from_date;
    const char* want;
  } cases[] = {
      {"missing file", missing, std::nullopt, "",
       "This case's emails could not be found. Zarvo looked for them at {}. If the case was copied or moved from "
       "another folder or computer, copy its .data folder along with it; otherwise parse the return again."},
      {"no table", store_from_sql("no-table", "CREATE TABLE other(x)"), std::nullopt, "",
       "This case's emails could not be found. Zarvo looked for them at {}. If the case was copied or moved from "
       "another folder or computer, copy its .data folder along with it; otherwise parse the return again."},
      {"null payload", loose_store("null", "INSERT INTO emails(date_utc, payload) VALUES ('', NULL)"), std::nullopt, "",
       "Failed to read SQLite email record: column 0 (payload) holds null, not text"},
      {"number payload", loose_store("number", "INSERT INTO emails(date_utc, payload) VALUES ('', 5)"), std::nullopt,
       "", "Failed to read SQLite email record: column 0 (payload) holds an integer, not text"},
      {"not UTF-8", loose_store("latin", "INSERT INTO emails(date_utc, payload) VALUES ('', CAST(X'7B7DE9' AS TEXT))"),
       std::nullopt, "", "Failed to read SQLite email record: column 0 (payload) holds text that is not valid UTF-8"},
      {"no such column", store_from_sql("old", "CREATE TABLE emails(row_id INTEGER PRIMARY KEY, payload TEXT)"),
       std::nullopt, "2024", "Failed to count SQLite email records: no such column: date_utc"},
      {"too many ids", three_emails(), std::vector<std::string>(variable_limit() + 1, "x"), "",
       "Failed to count SQLite email records: too many SQL variables"},
  };
  for (const auto& c : cases) {
    EmailPageRequest request = page_request(c.path);
    request.ids = c.ids;
    request.text.from_date = c.from_date;
    auto reply = read_email_store_page(page_lock(), request);
    // Stops the test if the read succeeded, because error() may not be called on an expected that
    // holds a value.
    ASSERT_FALSE(reply) << c.what;
    // Only some of the wanted texts contain "{}" for the path; fmt ignores the argument in the
    // others. The format is chosen at run time, hence fmt::runtime.
    EXPECT_EQ(reply.error(), fmt::format(fmt::runtime(c.want), c.path.string())) << c.what;
  }
}

// The path has no file, so a reader that opened the store before taking the lock would report
// missing e-mails instead of the poisoned lock. The last check shows that neither call created the
// file.
TEST(EmailStoreReaders, APoisonedLockFailsBothAndTheyNeverTouchTheStore) {
  PoisonableMutex lock;
  try {
    // The guard has to be alive when the exception is thrown: its destruction during unwinding is
    // what poisons the lock.
    auto guard = lock.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  const fs::path missing = st::fresh_dir("poisoned") / "emails.sqlite";
  EXPECT_EQ(read_email_store_page(lock, page_request(missing)).error(), "Email store reader lock was poisoned");
  EXPECT_EQ(read_email_store_analysis(lock, missing.string(), {}).error(), "Email store reader lock was poisoned");
  EXPECT_FALSE(fs::exists(missing));
}

// Filter values travel as text, so this pins down that SQLite turns "2" and "1" into numbers for
// LIMIT and OFFSET. Of a, b, c, d it skips one and takes two, giving "bc".
TEST(EmailStorePage, LimitAndOffsetBoundAsTextAreNumbersToSqlite) {
  auto db = st::create_store(st::fresh_dir("limit") / "e.sqlite", "emails");
  st::exec(db, "INSERT INTO emails(email_id, payload) VALUES ('a', '1'), ('b', '2'), ('c', '3'), ('d', '4')");
  auto statement = db.prepare(
      "SELECT group_concat(email_id, '') FROM "
      "(SELECT email_id FROM emails ORDER BY row_id LIMIT ? OFFSET ?)");
  ASSERT_TRUE(statement);
  ASSERT_TRUE(statement->bind_all({"2", "1"}));
  // Compared with true because the result of step can hold false for no row, and ASSERT_TRUE on
  // the result alone would accept that.
  ASSERT_EQ(statement->step(), true);
  EXPECT_EQ(statement->column_text(0), "bc");
}

// ---- analysis ---------------------------------------------------------------

struct AnalysisRow {
  const char* date_utc;
  const char* from_addr;
  const char* to_addr;
  // Several domains in one text, separated by white space; public_ips has the same form.
  const char* domains;
  const char* public_ips;
};

fs::path analysis_store(const std::string& name, const std::vector<AnalysisRow>& rows) {
  const fs::path path = st::fresh_dir(name) / "emails.sqlite";
  auto db = st::create_store(path, "emails");
  // The five plain placeholders take numbers 1 to 5, so ?6 is the running number. It makes each
  // payload different, {"n":1}, {"n":2} and so on, which gives the search something to find.
  auto insert = db.prepare(
      "INSERT INTO emails(email_id, date_utc, from_addr, to_addr, domains, public_ips, payload) "
      "VALUES ('e', ?, ?, ?, ?, ?, '{\"n\":' || ?6 || '}')");
  EXPECT_TRUE(insert);
  std::int64_t n = 0;
  for (const auto& row : rows) {
    EXPECT_TRUE(insert->bind_all({row.date_utc, row.from_addr, row.to_addr, row.domains, row.public_ips, ++n}));
    EXPECT_TRUE(insert->run());
  }
  return path;
}

std::string analysis_of(const fs::path& path, const EmailTextFilter& filter = {}) {
  auto reply = read_email_store_analysis(page_lock(), path.string(), filter);
  return reply ? *reply : reply.error();
}

TEST(EmailStoreAnalysis, CountsSendersRecipientsAddressesAndDomains) {
  const fs::path path = analysis_store(
      "counts", {
                    {"2024-01-01", " Ann@x.org ", "bob@y.org, cat@z.org", "X.org y.org\nx.ORG", "2001:DB8::1 1.2.3.4"},
                    {"2024-01-02", "ann@x.org", "bob@y.org", "x.org\u2003b.org", "2001:db8::1\t1.2.3.4 "},
                    {"2024-01-03", "Ann@x.org", " bob@y.org ", "", ""},
                    {"", "  ", "", "a.org", ""},
                });
  EXPECT_EQ(analysis_of(path), R"({"all_domains":[{"count":3,"domain":"x.org"},{"count":1,"domain":"a.org"},)"
                               R"({"count":1,"domain":"b.org"},{"count":1,"domain":"y.org"}],"ok":true,)"
                               R"("top_domains":[{"count":3,"domain":"x.org"},{"count":1,"domain":"a.org"},)"
                               R"({"count":1,"domain":"b.org"},{"count":1,"domain":"y.org"}],"total":4,)"
                               R"("unique_public_ips":3,"unique_recipients":2,"unique_senders":2})");
  // The filters of the page: dates leave out the undated record, the search
  // reads the payload.
  EXPECT_THAT(analysis_of(path, {"", "2024-01-02", ""}),
              ::testing::StartsWith(R"({"all_domains":[{"count":1,"domain":"b.org"},{"count":1,"domain":"x.org"}])"));
  EXPECT_THAT(analysis_of(path, {"", "", "2024-12-31"}), ::testing::HasSubstr(R"("total":3,)"));
  // The fourth row has the payload {"n":4}; the search is trimmed and lower-cased before it is
  // compared.
  EXPECT_THAT(analysis_of(path, {" \"N\":4", "", ""}), ::testing::HasSubstr(R"("total":1,)"));
  // A filter that matches nothing is a success with empty lists and zeros, not an error.
  EXPECT_EQ(analysis_of(path, {"nothing like it", "", ""}),
            R"({"all_domains":[],"ok":true,"top_domains":[],"total":0,)"
            R"("unique_public_ips":0,"unique_recipients":0,"unique_senders":0})");
}

// d05.org occurs once in its own row and twice in the added one, so its 3 puts it first. The other
// 29 tie at 1 and can only be ordered by their text.
TEST(EmailStoreAnalysis, TheTopDomainsAreTheFirstTwentyFiveByCountThenText) {
  std::vector<AnalysisRow> rows;
  std::vector<std::string> domains;
  // Inserted from d29 down to d00, so that the order of insertion cannot pass for the sorted one.
  for (int i = 0; i < 30; ++i) domains.push_back(fmt::format("d{:02}.org", 29 - i));
  domains.push_back("d05.org d05.org");  // d05 first, then the rest in text order
  // The rows keep pointers into these strings, so they are taken only after the last push_back; a
  // growing vector would move the strings and leave the pointers dangling.
  for (const auto& d : domains) rows.push_back({"", "", "", d.c_str(), ""});
  const json reply = json::parse(analysis_of(analysis_store("thirty", rows)));
  ASSERT_EQ(reply["all_domains"].size(), 30u);
  ASSERT_EQ(reply["top_domains"].size(), 25u);
  EXPECT_EQ(reply["all_domains"][0], json::parse(R"({"count":3,"domain":"d05.org"})"));
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < 30; ++i) rest.push_back(reply["all_domains"][i]["domain"]);
  EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
  EXPECT_EQ(rest.front(), "d00.org");
  for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(reply["top_domains"][i], reply["all_domains"][i]);
  // A shorter domain that begins a longer one comes first.
  EXPECT_THAT(analysis_of(analysis_store("prefix", {{"", "", "", "ab.c ab", ""}})),
              ::testing::StartsWith(R"({"all_domains":[{"count":1,"domain":"ab"},{"count":1,"domain":"ab.c"}])"));
}

// The first row is sound and the second holds the bad value, so the wanted error shows that one
// unreadable record ends the read without partial counts.
TEST(EmailStoreAnalysis, AValueThatIsNoTextFailsTheWholeRead) {
  const struct {
    const char* values;  // from_addr, to_addr, domains, public_ips
    const char* want;
  } cases[] = {
      {"'a', NULL, 'd', 'i'", "column 1 (to_addr) holds null, not text"},
      {"'a', 'b', NULL, 'i'", "column 2 (domains) holds null, not text"},
      {"'a', 'b', 'd', NULL", "column 3 (public_ips) holds null, not text"},
      {"1, 'b', 'd', 'i'", "column 0 (from_addr) holds an integer, not text"},
      {"'a', 'b', CAST(X'E9' AS TEXT), 'i'", "column 2 (domains) holds text that is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    const fs::path path =
        loose_store("analysis-loose",
                    fmt::format("INSERT INTO emails(date_utc, from_addr, to_addr, domains, public_ips, payload) VALUES "
                                "('', 'fine', 'fine', 'fine', 'fine', '{{}}'), ('', {}, '{{}}')",
                                c.values));
    // The column number in the message counts from 0, starting at from_addr.
    EXPECT_EQ(analysis_of(path), std::string("Failed to read SQLite email analysis record: ") + c.want) << c.values;
  }
  EXPECT_THAT(analysis_of(st::fresh_dir("analysis-gone") / "emails.sqlite"),
              ::testing::StartsWith("This case's emails could not be found."));
}

}  // namespace
}  // namespace zarvo::analysis
