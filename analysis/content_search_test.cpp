#include "analysis/content_search.hpp"

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace st = stores::testing;
namespace sqlite = stores::sqlite;

std::string shown(const std::optional<ContentSnippet>& s) {
  if (!s) return "none";
  return fmt::format("{}:[{}][{}][{}]", s->field, s->before, s->matched, s->after);
}

TEST(FindFieldMatch, MatchesLettersInAnyCaseOneCharacterAtATime) {
  const struct {
    const char* text;
    const char* query;
    bool whole_word;
    const char* want;
  } cases[] = {
      {"Say HELLO there", "hello", false, "f:[Say ][HELLO][ there]"},
      {"stra\u00dfe", "STRASSE", false, "none"},  // ß lower-cases to itself
      {"STRASSE", "stra\u00dfe", false, "none"},
      {"\u00e9t\u00e9 2024", "\u00c9T\u00c9", false, "f:[][\u00e9t\u00e9][ 2024]"},
      {"\u00c9T\u00c9", "\u00e9t\u00e9", false, "f:[][\u00c9T\u00c9][]"},
      // The Kelvin sign lower-cases to k.
      {"5 \u212a", "5 k", false, "f:[][5 \u212a][]"},
      // İ lower-cases to i and a combining dot, which the needle must hold.
      {"\u0130s", "is", false, "none"},
      {"\u0130s", "i\u0307s", false, "f:[][\u0130s][]"},
      // A capital sigma is never final on its own.
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3", false, "f:[][\u039f\u0394\u039f\u03a3][]"},
      {"concat cat", "cat", true, "f:[concat ][cat][]"},
      {"_cat", "cat", true, "none"},
      {"cat's", "cat", true, "f:[][cat]['s]"},
      {"(cat)", "cat", true, "f:[(][cat][)]"},
      {"cat9 cat\u00e9 \u0663cat", "cat", true, "none"},  // digits, letters and other numbers are word characters
      {"concat", "cat", false, "f:[con][cat][]"},
      {"a\n\t\n b\r\nmatch", "match", false, "f:[a b ][match][]"},
      {"match \t\n", "match", false, "f:[][match][]"},
      {"no such thing", "zebra", false, "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(find_field_match("f", c.text, c.query, c.whole_word)), c.want) << c.text << " / " << c.query;
}

TEST(FindFieldMatch, ShortensTheContextToNinetyCharacters) {
  const std::string long_before = std::string(5, 'x') + std::string(85, 'y') + std::string(5, 'z');  // 95
  auto s = find_field_match("body", long_before + "hit" + long_before, "HIT", false);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->before, "\u2026" + long_before.substr(5));
  EXPECT_EQ(s->after, long_before.substr(0, 90) + "\u2026");
  // Ninety characters exactly are kept whole; counted in characters, not bytes.
  const std::string ninety_accents = [] {
    std::string out;
    for (int i = 0; i < 90; ++i) out += "\u00e9";
    return out;
  }();
  s = find_field_match("body", ninety_accents + "hit" + ninety_accents + "\u00e9", "hit", false);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->before, ninety_accents);
  EXPECT_EQ(s->after, ninety_accents + "\u2026");
  // A window of blanks alone collapses to nothing, without the space.
  s = find_field_match("body", "   hit   ", "hit", false);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->before, "");
  EXPECT_EQ(s->after, "");
}

// Texts where lower-casing one character at a time differs from folding
// ASCII letters: each with queries it holds and queries it does not.
struct TrickyText {
  const char* text;
  std::vector<const char*> queries;
};
const TrickyText kTricky[] = {
    {"Kelvin \u212A9 and \u212Aelvin", {"k9", "K9", "kelvin", "\u212Aelvin", "n k", "ke", "kx"}},
    {"\u0130stanbul", {"i\u0307stanbul", "I\u0307STANBUL", "\u0130stanbul", "istanbul", "stan", "\u0307s"}},
    {"Stra\u00DFe STRASSE \u1E9E", {"stra\u00DFe", "strasse", "\u00DF", "e \u00DF", "ss"}},
    {"\u00C9T\u00C9 e\u0301t\u00E9", {"\u00E9t\u00E9", "\u00C9T\u00C9", "e\u0301t", "e\u0301", "\u00E9", "te\u0301"}},
    {"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3 \U00010400",
     {"\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C3", "\u03C2", "\U00010428", "\U00010400"}},
    {"\u01C5 \uFB01 CAF\u00C9 caf\u00E9",
     {"\u01C6", "\u01C5", "\uFB01", "fi", "caf\u00E9", "CAF\u00C9 CAF\u00C9", "cafe"}},
    {"say \"hi\" to C:\\dir\tnow 50%_off", {"\"hi\"", "c:\\dir", "dir\tnow", "50%_off", "50%x", "say \"hi"}},
    {"needle in the hay", {"NEEDLE", "the hay", "noodle", "needle  in"}},
};

// The stored forms of a payload: as the back end writes it (UTF-8), with
// every character beyond ASCII escaped, and escaped with capital hex digits.
std::vector<std::string> stored_forms(const json& payload) {
  const std::string raw = payload.dump();
  const std::string escaped = payload.dump(-1, ' ', true);
  std::string capital = escaped;
  for (std::size_t at = 0; (at = capital.find("\\u", at)) != std::string::npos; at += 2)
    for (std::size_t i = at + 2; i < at + 6; ++i) capital[i] = static_cast<char>(std::toupper(capital[i]));
  return {raw, escaped, capital};
}

TEST(StoredTextPrefilter, AdmitsEveryStoredFormOfAMatchingRecord) {
  int refused = 0;
  for (const auto& tricky : kTricky) {
    const json payload = {{"body", tricky.text}, {"id", "m1"}};
    for (const char* query : tricky.queries) {
      const StoredTextPrefilter prefilter(query);
      const bool matches = find_field_match("body", tricky.text, query, false).has_value();
      for (const std::string& stored : stored_forms(payload)) {
        if (matches) EXPECT_TRUE(prefilter.admits(stored)) << query << " in " << stored;
        refused += prefilter.admits(stored) ? 0 : 1;
      }
    }
  }
  // It narrows as well: "kx", "istanbul", "noodle", "50%x", "cafe" and more are refused.
  EXPECT_GE(refused, 15);
  // A "k" only separates runs: the Kelvin sign gives it as well.
  EXPECT_FALSE(StoredTextPrefilter("kiosk").admits(R"({"body":"plain"})"));
  EXPECT_TRUE(StoredTextPrefilter("kiosk").admits(R"({"body":"\u212Aios\u212A"})"));
  // A query of nothing but characters that a stored text holds escaped, or
  // that bytes which are not UTF-8 read as, admits every text.
  EXPECT_FALSE(StoredTextPrefilter("\"\\").narrows());
  EXPECT_FALSE(StoredTextPrefilter("\uFFFD\uFFFD").narrows());
}

TEST(SearchSourceJson, ReadsBothFormsAndRefusesOthers) {
  EXPECT_EQ(json::parse(R"(["p1","emails","/x"])").get<SearchSource>().path, "/x");
  EXPECT_EQ(json::parse(R"({"key":"p1","kind":"ips","path":"/y"})").get<SearchSource>().kind, "ips");
  const std::pair<const char*, const char*> refused[] = {
      {"7", "invalid type: integer `7`, expected struct SearchSource"},
      {R"(["p1","emails"])", "invalid length 2, expected struct SearchSource with 3 elements"},
      {R"({"key":"p1","kind":"ips"})", "missing field `path`"},
      {R"({"key":"p1","kind":1,"path":"/y"})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [text, want] : refused) {
    try {
      (void)json::parse(text).get<SearchSource>();
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), std::string(want));
    }
  }
}

// ---- whole searches on stores -----------------------------------------------

std::string message_row(int row, const std::string& payload, const char* thread = "'t1'") {
  return fmt::format(
      "INSERT INTO messages(row_id, message_id, thread_id, author, sent, payload) VALUES "
      "({0}, 'col{0}', {1}, 'Col Author', 'col sent', '{2}');",
      row, thread, payload);
}

std::string hits_of(const ContentSearchReply& reply) {
  std::string out;
  for (const auto& h : reply.hits)
    out += fmt::format("{}/{}/{}:{}|{}|{}|{}|{}|{}\n", h.profile_key, h.kind, h.row_id, h.item_id, h.time, h.author,
                       h.thread_id, h.label, h.snippet.field);
  return out;
}

std::string counts_of(const ContentSearchReply& reply) {
  std::string out;
  for (const auto& c : reply.counts) out += fmt::format("{}({})={} ", c.key, c.kind, c.total);
  for (const auto& u : reply.unreadable) out += "unreadable " + u + " ";
  return out;
}

TEST(SearchCaseSources, FillsHitsFromPayloadsAndColumns) {
  const auto dir = st::fresh_dir("content-search");
  {
    auto db = st::create_store(dir / "messages.sqlite", "messages");
    st::exec(
        db,
        message_row(
            1,
            R"({"id":"m1","body":"a Needle here","caption":"needle too","author":"Ann","sent":"S1","thread_name":"Chat"})"));
    st::exec(db, message_row(2, R"({"caption":"needle","from":"Bob","threadId":"pt"})", "''"));
    st::exec(db, message_row(3, R"({"body":"nothing"})"));
    st::exec(db, message_row(4, "not json needle"));
    st::exec(db, message_row(5, R"(["needle"])"));
    st::exec(db, message_row(6, R"({"body":5,"text":"NEEDLE","id":"  "})"));
    auto emails = st::create_store(dir / "emails.sqlite", "emails");
    st::exec(emails, R"(INSERT INTO emails(row_id, email_id, date_utc, payload) VALUES
      (1, 'e1', '2024-02-01', '{"subject":"late","to":"needle@x"}'),
      (2, 'e2', '2024-01-01', '{"subject":"Needle news","from":"ann@x"}');)");
    auto ips = st::create_store(dir / "ips.sqlite", "ip_logs");
    st::exec(ips, R"(INSERT INTO ip_logs(row_id, ip, kind, source, source_detail, time, time_sort, payload) VALUES
      (1, '10.0.0.1', 'login', '', 'needle app', 'T1', '2024', '{}'),
      (2, '10.0.0.2', 'needle', 'Web', '', 'T2', '2023', '{}');)");
  }
  const std::vector<SearchSource> sources = {
      {"p1", "messages", (dir / "messages.sqlite").string()}, {"p1", "emails", (dir / "emails.sqlite").string()},
      {"p2", "ips", (dir / "ips.sqlite").string()},           {"p3", "Messages", (dir / "messages.sqlite").string()},
      {"p3", "message", (dir / "messages.sqlite").string()},  {"p4", "messages", (dir / "missing.sqlite").string()},
  };
  const auto reply = search_case_sources("  needle\n", false, sources);
  EXPECT_EQ(hits_of(reply),
            "p1/message/1:m1|S1|Ann|t1|Chat|body\n"
            "p1/message/2:col2|col sent|Bob|pt||caption\n"
            "p1/message/6:col6|col sent|Col Author|t1||text\n"
            "p1/email/2:e2|2024-01-01|ann@x||Needle news|subject\n"
            "p1/email/1:e1|2024-02-01|||late|to\n"
            "p2/ip/2:ip-log:2|T2|||Web|kind\n"
            "p2/ip/1:ip-log:1|T1|||login|source_detail\n");
  EXPECT_EQ(counts_of(reply), "p1(messages)=3 p1(emails)=2 p2(ips)=2 unreadable p4 (messages) ");
}

// Every hit of the message store as a search without any prefilter finds
// them: each row's payload read whole as JSON and its fields tried in order.
std::string unfiltered_hits(const std::string& path, std::string_view query, bool whole_word) {
  query = text::trim_unicode_whitespace(query);
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < query.size(); ++chars) text::next_code_point(query, pos);
  if (chars < 2) return "";
  auto db = st::open_store(path);
  auto rows = db.prepare("SELECT row_id, payload FROM messages ORDER BY row_id");
  std::string out;
  while (rows && *rows->step()) {
    const auto payload = parse_stored_payload(*rows->text_view(1));
    if (!payload || !payload->is_object()) continue;
    for (const char* field : {"body", "share_text", "share", "subject", "title", "text", "caption"}) {
      const auto it = payload->find(field);
      if (it == payload->end() || !it->is_string()) continue;
      if (auto s = find_field_match(field, it->get<std::string>(), query, whole_word)) {
        out += fmt::format("{}:{}\n", *rows->integer(0), shown(s));
        break;
      }
    }
  }
  return out;
}

// A message store of `first` payloads, then of the tricky texts in each
// stored form and of payloads that are no JSON object.
void fill_tricky_store(const std::string& path, const std::vector<std::string>& first = {}) {
  auto db = st::create_store(path, "messages");
  auto insert =
      db.prepare("INSERT INTO messages(message_id, thread_id, author, sent, payload) VALUES ('m', 't', 'a', 's', ?1)");
  auto put = [&](std::string_view payload) { ASSERT_TRUE(insert->bind_all({payload}) && insert->run()); };
  st::exec(db, "BEGIN");
  for (const std::string& payload : first) put(payload);
  {
    for (const auto& tricky : kTricky) {
      for (const char* field : {"body", "caption"})
        for (const std::string& stored : stored_forms({{field, tricky.text}, {"id", "x"}})) put(stored);
    }
    // Bytes that are not UTF-8, a key given twice, an escaped key, nested
    // members, and texts that are no JSON object or no JSON at all.
    put("{\"body\":\"caf\xff \xE2\x84 needle\"}");
    put(R"({"body":"needle first","body":"last word"})");
    put(R"({"b\u006fdy":"needle escaped","caption":7})");
    put(R"({"body":{"body":"needle nested"},"text":["needle"]})");
    put(R"(["needle"])");
    put(R"({"body":"needle" broken)");
    put(R"({"body":"needle","n":1e999})");
  }
  st::exec(db, "COMMIT");
}

std::vector<std::string> tricky_queries() {
  std::vector<std::string> queries = {"caf\uFFFD", "\uFFFD \uFFFD", "needle", "last", "\u00e9t\u00e9 e"};
  for (const auto& tricky : kTricky) queries.insert(queries.end(), tricky.queries.begin(), tricky.queries.end());
  return queries;
}

TEST(SearchCaseSources, FindsWhatAnUnfilteredSearchFinds) {
  const auto dir = st::fresh_dir("content-unfiltered");
  const std::string path = (dir / "messages.sqlite").string();
  fill_tricky_store(path);
  for (const std::string& query : tricky_queries()) {
    for (bool whole_word : {false, true}) {
      const auto reply = search_case_sources(query, whole_word, {{"p", "messages", path}});
      std::string found;
      for (const auto& h : reply.hits) found += fmt::format("{}:{}\n", h.row_id, shown(h.snippet));
      EXPECT_EQ(found, unfiltered_hits(path, query, whole_word)) << query << (whole_word ? " (whole word)" : "");
      EXPECT_EQ(reply.counts.empty() ? 0 : reply.counts[0].total, reply.hits.size()) << query;
      EXPECT_TRUE(reply.unreadable.empty()) << query;
    }
  }
}

// Past a full list the rows are only counted, each in one call inside the
// statement, in ranges of row ids on threads of their own when the ids span
// many rows; the count must be that of the rows the walk would find.
TEST(SearchCaseSources, CountsPastAFullListWhatTheWalkWouldFind) {
  const auto dir = st::fresh_dir("content-counted");
  const std::string path = (dir / "messages.sqlite").string();
  // A full list for every query first, each held as a whole word, so that
  // every tricky row is counted.
  std::string every_query;
  for (const std::string& query : tricky_queries()) every_query += query + " ";
  fill_tricky_store(path, std::vector<std::string>(kHitsPerSource, json{{"body", every_query}}.dump()));
  for (const bool spread : {false, true}) {
    if (spread) {
      // The same rows in their order, their ids far apart.
      auto db = st::open_store(path);
      st::exec(db, fmt::format("UPDATE messages SET row_id = row_id * 100003 WHERE row_id > {}", kHitsPerSource));
    }
    for (const std::string& query : tricky_queries()) {
      for (bool whole_word : {false, true}) {
        const std::string want = unfiltered_hits(path, query, whole_word);
        const auto reply = search_case_sources(query, whole_word, {{"p", "messages", path}});
        if (want.empty()) continue;  // a query of one character looks for nothing
        ASSERT_EQ(reply.counts.size(), 1u) << query;
        EXPECT_EQ(reply.counts[0].total, static_cast<std::size_t>(std::ranges::count(want, '\n')))
            << query << (whole_word ? " (whole word)" : "");
        ASSERT_EQ(reply.hits.size(), kHitsPerSource) << query;
        EXPECT_EQ(reply.hits.back().row_id, static_cast<std::int64_t>(kHitsPerSource)) << query;
      }
    }
  }
}

// The rows that only the count reads: a record the walk would not count is
// not counted, one it would refuse fails the source, in either kind of store,
// in the walk's order, and in the first range of row ids or far past it.
TEST(SearchCaseSources, CountsOrRefusesTheRowsPastAFullList) {
  const auto dir = st::fresh_dir("content-counted-rows");
  // A row in SQL after 300 rows holding "match"; the counts it leaves.
  const struct {
    const char* kind;
    std::string row;
    bool whole_word;
    const char* want;
  } cases[] = {
      {"messages", message_row(400, R"({"body":"a match"})"), false, "p(messages)=301 "},
      {"messages", message_row(400, R"({"author":"match","artifact_type":"match"})"), false, "p(messages)=300 "},
      {"messages", message_row(400, R"({"body":{"body":"match"},"text":["match"]})"), false, "p(messages)=300 "},
      {"messages", message_row(400, R"({"body":"mat","caption":"ch","platform":"match"})"), false, "p(messages)=300 "},
      {"messages", message_row(400, R"({"body":"match\u00e9s"})"), false, "p(messages)=301 "},
      {"messages", message_row(400, R"({"body":"match\u00e9s"})"), true, "p(messages)=300 "},
      {"messages", message_row(400, R"({"caption":"\"match\"\nnext"})"), true, "p(messages)=301 "},
      {"messages", message_row(400, R"({"body":"\u005fmatch"})"), true, "p(messages)=300 "},
      {"messages", message_row(400, R"({"body":"match" broken)"), false, "p(messages)=300 "},
      {"messages", message_row(400, "{\"body\":\"match\xff\"}"), false, "p(messages)=301 "},
      // The walk reads these columns of a row the prefilter admits, and
      // fails on one of another type; a row it skips is not looked at.
      {"messages", message_row(400, R"({"body":"match"})", "NULL"), false, "p(messages)=301 "},
      {"messages", message_row(400, R"({"body":"match"})", "x'00'"), false, "unreadable p (messages) "},
      {"messages",
       "INSERT INTO messages(row_id, message_id, thread_id, author, sent, payload) VALUES "
       "(400, 'm', 't', NULL, '', '{\"body\":\"match\"}');",
       false, "unreadable p (messages) "},
      {"messages",
       "INSERT INTO messages(row_id, message_id, thread_id, author, sent, payload) VALUES "
       "(400, 'm', 't', NULL, '', '{\"body\":\"other\"}');",
       false, "p(messages)=300 "},
      {"messages", "INSERT INTO messages(row_id, payload) VALUES (400, CAST('{\"body\":\"match\"}' AS BLOB));", false,
       "unreadable p (messages) "},
      // E-mails are read by date, then row: later by date, earlier by row.
      {"emails",
       "INSERT INTO emails(row_id, email_id, date_utc, payload) VALUES (0, 'e', '2025', '{\"to\":\"match\"}');", false,
       "p(emails)=301 "},
      {"emails",
       "INSERT INTO emails(row_id, email_id, date_utc, payload) VALUES (400, 'e', '2024', '{\"to\":\"match\"}');",
       false, "p(emails)=301 "},
      {"emails",
       "INSERT INTO emails(row_id, email_id, date_utc, payload) VALUES (400, 'e', '2023', '{\"to\":\"match\"}');",
       false, "p(emails)=301 "},
      {"emails",
       "INSERT INTO emails(row_id, email_id, date_utc, payload) VALUES (400, 'e', '2024', '{\"id\":\"match\"}');",
       false, "p(emails)=300 "},
      {"emails",
       "INSERT INTO emails(row_id, email_id, date_utc, payload) VALUES (400, NULL, '2025', '{\"to\":\"match\"}');",
       false, "unreadable p (emails) "},
  };
  for (const auto& c : cases) {
    for (const std::string_view id : {"(400, ", "(4000000, "}) {
      const std::string kind = c.kind;
      std::string row = c.row;
      const std::size_t place = row.find("(400, ");
      if (place != std::string::npos)
        row.replace(place, 6, id);
      else if (id != "(400, ")
        continue;
      const auto path = dir / (kind + ".sqlite");
      std::filesystem::remove(path);
      // Without the NOT NULL constraints, as in stores of older back ends.
      std::string schema = st::schema_sql(kind);
      for (std::size_t at; (at = schema.find(" NOT NULL")) != std::string::npos;) schema.erase(at, 9);
      auto db = st::open_store(path);
      st::exec(db, schema);
      std::string sql = "BEGIN;";
      for (int i = 1; i <= 300; ++i)
        sql += kind == "messages" ? message_row(i, R"({"body":"match"})")
                                  : fmt::format(
                                        "INSERT INTO emails(row_id, email_id, date_utc, payload) VALUES "
                                        "({}, 'e', '2024', '{{\"subject\":\"match\"}}');",
                                        i);
      st::exec(db, sql + row + "COMMIT;");
      const auto reply = search_case_sources("match", c.whole_word, {{"p", kind, path.string()}});
      EXPECT_EQ(counts_of(reply), c.want) << row;
      EXPECT_EQ(reply.hits.size(), kHitsPerSource) << row;
    }
  }
}

TEST(SearchCaseSources, AQueryOfOneCharacterOpensNothing) {
  const std::vector<SearchSource> sources = {{"p1", "messages", "/no/such/store.sqlite"}};
  EXPECT_EQ(counts_of(search_case_sources("  x \t", false, sources)), "");
  EXPECT_EQ(counts_of(search_case_sources(" xy ", false, sources)), "unreadable p1 (messages) ");
}

TEST(SearchCaseSources, KeepsThreeHundredHitsAndCountsThemAll) {
  const auto dir = st::fresh_dir("content-limit");
  {
    auto db = st::create_store(dir / "messages.sqlite", "messages");
    std::string sql = "BEGIN;";
    for (int i = 1; i <= 301; ++i) sql += message_row(i, R"({"body":"match"})");
    st::exec(db, sql + "COMMIT;");
  }
  const std::string path = (dir / "messages.sqlite").string();
  // Each source's hits are told when its list is full and when it ends.
  std::vector<std::string> told;
  const auto reply =
      search_case_sources("match", false, {{"p", "messages", path}, {"q", "emails", path}, {"r", "messages", path}},
                          [&](std::span<const ContentHit> hits) {
                            told.push_back(fmt::format("{}:{}-{}x{}", hits.front().profile_key, hits.front().row_id,
                                                       hits.back().row_id, hits.size()));
                          });
  ASSERT_EQ(reply.hits.size(), 600u);
  EXPECT_EQ(reply.hits.front().row_id, 1);
  EXPECT_EQ(reply.hits[299].row_id, 300);
  EXPECT_EQ(counts_of(reply), "p(messages)=301 r(messages)=301 unreadable q (emails) ");
  EXPECT_EQ(told, (std::vector<std::string>{"p:1-300x300", "r:1-300x300"}));

  // A source with fewer hits tells them when it ends.
  {
    auto db = st::open_store(path);
    st::exec(db, "DELETE FROM messages WHERE row_id > 5");
  }
  told.clear();
  (void)search_case_sources("match", false, {{"p", "messages", path}},
                            [&](std::span<const ContentHit> hits) { told.push_back(fmt::format("{}", hits.size())); });
  EXPECT_EQ(told, std::vector<std::string>{"5"});
}

// A store whose ids span several ranges is searched on several threads when
// the process may run on more than one core: each range finds its own first
// hits and counts the rest, and the hits are taken in range order, so the
// list is the one a walk in row order makes, whichever ranges it spans. No
// row at the ends of a range is left out or counted twice, and a failing row
// ends the source with the hits of the rows before it.
TEST(SearchCaseSources, SearchesALargeStoreInRangesAsTheWalkDoes) {
  const auto dir = st::fresh_dir("content-ranges");
  const struct {
    int rows;
    int every;            // a row matches when its id is a multiple of this
    bool others = false;  // or, when set, when it is not
    int failing = 0;      // a matching row whose NULL author fails the source
  } cases[] = {
      {100'000, 3, true},
      {200'000, 3, true},             // the list filled in the first range
      {100'000, 113},                 // filled a third of the way in
      {100'000, 331},                 // filled near the end, in the last range
      {100'000, 997},                 // never filled: every range's hits
      {100'000, 331, false, 50'000},  // a failure past the middle
      {100'000, 3, true, 99'998},     // a failure after the list is full
  };
  for (const auto& c : cases) {
    const std::string path = (dir / fmt::format("messages-{}.sqlite", &c - cases)).string();
    auto matches = [&](int id) { return id == c.failing || (id % c.every == 0) != c.others; };
    {
      std::string schema = st::schema_sql("messages");
      for (std::size_t at; (at = schema.find(" NOT NULL")) != std::string::npos;) schema.erase(at, 9);
      auto db = st::open_store(path);
      st::exec(db, schema);
      auto insert = db.prepare("INSERT INTO messages(row_id, message_id, author, payload) VALUES (?1, 'm', ?2, ?3)");
      st::exec(db, "BEGIN");
      for (int i = 1; i <= c.rows; ++i)
        ASSERT_TRUE(insert->bind_all({std::int64_t{i}, i == c.failing ? sqlite::Value() : sqlite::Value("a"),
                                      matches(i) ? R"({"body":"a match"})" : R"({"body":"other"})"}) &&
                    insert->run());
      st::exec(db, "COMMIT");
    }
    std::vector<std::int64_t> want;
    std::size_t total = 0;
    for (int i = 1; i <= c.rows; ++i) {
      if (!matches(i)) continue;
      if (i == c.failing) break;
      ++total;
      if (want.size() < kHitsPerSource) want.push_back(i);
    }
    std::vector<std::size_t> told;
    const auto reply = search_case_sources("match", false, {{"p", "messages", path}},
                                           [&](std::span<const ContentHit> hits) { told.push_back(hits.size()); });
    std::vector<std::int64_t> found;
    for (const auto& hit : reply.hits) found.push_back(hit.row_id);
    const std::string shown_case =
        fmt::format("{} rows, every {}{}, failing {}", c.rows, c.every, c.others ? " not" : "", c.failing);
    EXPECT_EQ(found, want) << shown_case;
    EXPECT_EQ(told, std::vector<std::size_t>{want.size()}) << shown_case;
    ASSERT_FALSE(reply.hits.empty()) << shown_case;
    EXPECT_EQ(shown(reply.hits.front().snippet), "body:[a ][match][]") << shown_case;
    EXPECT_EQ(counts_of(reply), c.failing ? "unreadable p (messages) " : fmt::format("p(messages)={} ", total))
        << shown_case;
  }
}

TEST(SearchCaseSources, AFailingRowEndsTheSourceAndKeepsItsHits) {
  const auto dir = st::fresh_dir("content-null");
  {
    // A store of an older back end, without the NOT NULL constraints.
    std::string schema = st::schema_sql("messages");
    for (std::size_t at; (at = schema.find(" NOT NULL")) != std::string::npos;) schema.erase(at, 9);
    auto db = st::open_store(dir / "messages.sqlite");
    st::exec(db, schema);
    st::exec(db, message_row(1, R"({"body":"match one"})", "NULL"));
    st::exec(db, message_row(2, R"({"body":"match two"})"));
    st::exec(db,
             "INSERT INTO messages(row_id, message_id, thread_id, author, sent, payload) VALUES "
             "(3, 'm3', 't', NULL, '', '{\"body\":\"match three\"}');");
    st::exec(db, message_row(4, R"({"body":"match four"})"));
  }
  const auto reply = search_case_sources(
      "match", false,
      {{"p", "messages", (dir / "messages.sqlite").string()}, {"q", "emails", (dir / "messages.sqlite").string()}});
  // A NULL thread is the thread ''; a NULL author ends the source.
  EXPECT_EQ(hits_of(reply),
            "p/message/1:col1|col sent|Col Author|||body\np/message/2:col2|col sent|Col Author|t1||body\n");
  EXPECT_EQ(counts_of(reply), "unreadable p (messages) unreadable q (emails) ");
}

TEST(SearchCaseSources, FindsQueriesThatTheStoredJsonHoldsEscaped) {
  const auto dir = st::fresh_dir("content-escaped");
  {
    auto db = st::create_store(dir / "messages.sqlite", "messages");
    st::exec(db, message_row(1, R"({"body":"she said \"hi\" to C:\\temp"})"));
    st::exec(db, message_row(2, R"({"body":"tab\there"})"));
    st::exec(db, message_row(3, R"({"body":"\u00c9T\u00c9 and \u212a9"})"));
  }
  const std::string path = (dir / "messages.sqlite").string();
  for (const char* query : {"\"hi\"", "C:\\temp", "tab\there", "\u00e9t\u00e9", "k9"}) {
    const auto reply = search_case_sources(query, false, {{"p", "messages", path}});
    EXPECT_EQ(counts_of(reply), "p(messages)=1 ") << query;
  }
  // A pattern past SQLite's limit on LIKE patterns is not used.
  const std::string huge(50'010, 'a');
  EXPECT_EQ(counts_of(search_case_sources(huge, false, {{"p", "messages", path}})), "p(messages)=0 ");
}

TEST(SearchCaseSources, ANestedPayloadIsNoJsonAndNoFailure) {
  const auto dir = st::fresh_dir("content-deep");
  {
    auto db = st::create_store(dir / "messages.sqlite", "messages");
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    st::exec(db, message_row(1, R"({"body":"match","x":)" + deep + "}"));
    st::exec(db, message_row(2, R"({"body":"match"})"));
  }
  const auto reply = search_case_sources("match", false, {{"p", "messages", (dir / "messages.sqlite").string()}});
  EXPECT_EQ(counts_of(reply), "p(messages)=1 ");
}

TEST(ContentSearchReply, IsWrittenInItsFixedOrder) {
  ContentSearchReply reply;
  reply.hits.push_back(ContentHit{"p", "message", "/s", 4, "m", "t", "a", "th", "l", {"body", "b ", "x", " a"}});
  reply.counts.push_back({"p", "messages", 1});
  reply.unreadable.push_back("q (emails)");
  EXPECT_EQ(written_reply(reply).text,
            R"j({"hits":[{"profile_key":"p","kind":"message","store_path":"/s","row_id":4,"item_id":"m","time":"t",)j"
            R"j("author":"a","thread_id":"th","label":"l","snippet":{"field":"body","before":"b ","matched":"x",)j"
            R"j("after":" a"}}],"counts":[{"key":"p","kind":"messages","total":1}],"unreadable":["q (emails)"]})j");
  // The hits sent before the reply are written alike, under their job.
  const std::string whole = written_reply(reply).text;
  const std::string hits = whole.substr(8, whole.find(",\"counts\"") - 8);  // after {"hits":
  EXPECT_EQ(written_listed_hits("j1", reply.hits).text, R"({"job":"j1","hits":)" + hits + "}");
}

}  // namespace
}  // namespace zarvo::analysis
