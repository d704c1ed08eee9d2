#include "analysis/content_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace st = stores::testing;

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
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3", false,
       "f:[][\u039f\u0394\u039f\u03a3][]"},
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

TEST(LikePrefilterPattern, EscapesWildcardsAndLeavesOutWhatIsStoredEscaped) {
  EXPECT_EQ(like_prefilter_pattern("50%_off"), "%50\\%\\_off%");
  EXPECT_EQ(like_prefilter_pattern("Hello"), "%Hello%");
  for (const char* none : {"caf\u00e9", "say \"hi\"", "a\\b", "tab\there", "ok", "OK"})
    EXPECT_EQ(like_prefilter_pattern(none), std::nullopt) << none;
}

TEST(FirstPayloadText, TakesTheFirstTextThatIsNotBlank) {
  const json payload = {{"a", "  "}, {"b", 5}, {"c", " value "}, {"d", "later"}};
  EXPECT_EQ(first_payload_text(payload, {"missing", "a", "b", "c", "d"}), " value ");
  EXPECT_EQ(first_payload_text(payload, {"a", "b"}), "");
  EXPECT_EQ(first_payload_text(json::array({"x"}), {"a"}), "");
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
  return fmt::format("INSERT INTO messages(row_id, message_id, thread_id, author, sent, payload) VALUES "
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
    st::exec(db, message_row(1, R"({"id":"m1","body":"a Needle here","caption":"needle too","author":"Ann","sent":"S1","thread_name":"Chat"})"));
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
      {"p1", "messages", (dir / "messages.sqlite").string()},
      {"p1", "emails", (dir / "emails.sqlite").string()},
      {"p2", "ips", (dir / "ips.sqlite").string()},
      {"p3", "Messages", (dir / "messages.sqlite").string()},
      {"p3", "message", (dir / "messages.sqlite").string()},
      {"p4", "messages", (dir / "missing.sqlite").string()},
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
  const auto reply = search_case_sources("match", false, {{"p", "messages", (dir / "messages.sqlite").string()}});
  ASSERT_EQ(reply.hits.size(), 300u);
  EXPECT_EQ(reply.hits.front().row_id, 1);
  EXPECT_EQ(reply.hits.back().row_id, 300);
  EXPECT_EQ(counts_of(reply), "p(messages)=301 ");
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
    st::exec(db, "INSERT INTO messages(row_id, message_id, thread_id, author, sent, payload) VALUES "
                 "(3, 'm3', 't', NULL, '', '{\"body\":\"match three\"}');");
    st::exec(db, message_row(4, R"({"body":"match four"})"));
  }
  const auto reply = search_case_sources("match", false, {{"p", "messages", (dir / "messages.sqlite").string()},
                                                          {"q", "emails", (dir / "messages.sqlite").string()}});
  // A NULL thread is the thread ''; a NULL author ends the source.
  EXPECT_EQ(hits_of(reply), "p/message/1:col1|col sent|Col Author|||body\np/message/2:col2|col sent|Col Author|t1||body\n");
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
}

}  // namespace
}  // namespace zarvo::analysis
