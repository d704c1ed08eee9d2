#include "analysis/profile_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "shell/test_support.hpp"
#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace st = stores::testing;
namespace sqlite = stores::sqlite;
namespace fs = std::filesystem;

TEST(FlattenPayloadText, WritesValuesInNameOrder) {
  const struct {
    const char* payload;
    const char* want;
  } cases[] = {
      {R"({"body":"Call me","author":"Ann","n":5})", "Ann\nCall me\n5\n"},
      {R"({"b":[1,-2,{"y":"in","x":null}],"a":true,"c":18446744073709551615})", "1\n-2\nin\n18446744073709551615\n"},
      {R"([1.5, 2.0, 1e21, 0.1, -0.0, 123456789012345678901234567890])",
       "1.5\n2\n1e+21\n0.1\n-0\n1.2345678901234568e+29\n"},
      {"null", ""},
      {"{}", ""},
      {R"({"\u00e9":"second","z":"first"})", "first\nsecond\n"},  // bytes of é come after z
  };
  for (const auto& c : cases) EXPECT_EQ(flatten_payload_text(json::parse(c.payload)), c.want) << c.payload;
  // Nesting of any depth is walked without recursion.
  json deep = "leaf";
  for (int i = 0; i < 100'000; ++i) deep = json::array({std::move(deep)});
  EXPECT_EQ(flatten_payload_text(deep), "leaf\n");
}

TEST(HarvestPhoneNumbers, FindsTenDigitNumbers) {
  using Numbers = std::vector<std::string>;
  const std::pair<const char*, Numbers> cases[] = {
      {"(555) 123-4567", {"5551234567"}},
      {"+1 555.123.4567", {"5551234567"}},
      {"1-555-123-4567", {"5551234567"}},
      {"555 123 4567 8", {}},
      {"5551234567,5559876543", {"5551234567", "5559876543"}},
      {"55512345678", {}},
      {"555123456789", {}},
      {"2021-05-06 12:30", {"2021050612"}},
      {"call 555\n1234567", {}},
      {"\u0665551234567 5551234567\u00e9", {"5551234567"}},
      {"555-123-4567 and 5551234567", {"5551234567"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(harvest_phone_numbers(text), want) << text;
}

class ProfileSearch : public ::testing::Test {
 protected:
  void SetUp() override { (void)shell::testing::world(); }

  // A message store with these payloads.
  static std::string store(const std::vector<std::string>& payloads) {
    const auto path = st::fresh_dir("profile-search") / "messages.sqlite";
    auto db = st::create_store(path, "messages");
    st::exec(db, "BEGIN");
    auto insert = db.prepare("INSERT INTO messages(payload) VALUES (?)");
    for (const auto& p : payloads) EXPECT_TRUE(insert && insert->bind(1, std::string_view(p)) && insert->run());
    st::exec(db, "COMMIT");
    return path.string();
  }

  static std::string answer(const std::string& path, std::string_view query, std::string_view phone = "") {
    auto r = profile_store_matches(path, query, phone);
    return r ? (*r ? "true" : "false") : "error: " + r.error();
  }
};

TEST_F(ProfileSearch, AnswersTextAndNumberQuestions) {
  const std::string path =
      store({R"({"body":"say hello world!","author":"Ann"})", R"({"body":"STRAẞE 5"})", R"({"n":5551234567})",
             R"({"body":"a \"quoted\" word"})", "null", "[]", R"({"body":"cats* or dogs"})"});
  const std::pair<const char*, const char*> text_cases[] = {
      {"Hello World", "true"}, {"HELLO", "true"},      {"straße", "true"}, {"goodbye", "false"},
      {"\"quoted\"", "true"},  {"a \"quoted", "true"}, {"cats*", "true"},  {"hello OR dogs", "false"},
      {"ann", "true"},         {"5551234567", "true"},
  };
  for (const auto& [query, want] : text_cases) EXPECT_EQ(answer(path, query), want) << query;
  EXPECT_EQ(answer(path, "xx", "5551234567"), "true");
  EXPECT_EQ(answer(path, "xx", "5559999999"), "false");
}

// The answers are those of a trigram full-text index of every message's
// flattened text, lower-cased, asked the query as one phrase (or of the set
// of numbers harvested from those texts): each payload alone in a store,
// against such an index of it built here.
TEST_F(ProfileSearch, AnswersAsATrigramIndexOfTheFlattenedTextsWould) {
  const std::vector<std::string> payloads = {
      R"({"body":"say hello world!","author":"Ann"})",
      R"({"outer":{"list":[{"deep":"Nested Needle"}],"n":1e2},"z":-0,"f":-0.0,"big":123456789012345678901234567890})",
      R"({"body":"\u0068idden h\u0045llo","url":"http:\/\/example.org\/path"})",
      R"({"body":"first","body":"second"})",
      R"({"author":"x","thread_id":"t1","artifact_type":"message"})",
      R"({"body":"Kelvin \u212a and \u212a and STRAẞE and İstanbul"})",
      "{\"body\":\"bad \xff byte\"}",
      R"({"n":5551234567,"s":"call (555) 987-6543 or +1 555.222.3333","t":"5.551234567e9"})",
      R"({"x":5.551234567e9,"y":"55512345678","z":"555123456789"})",
      R"({"body":"a \"quoted\" word\nnext line"})",
      R"(["top","array",7])",
      "null",
  };
  const char* queries[] = {"hello",
                           "HELLO WORLD",
                           "nested needle",
                           "100",
                           "-0\nnested",
                           "100\n0\n",
                           "1.2345678901234568e+29",
                           "hidden",
                           "hello",
                           "http://example.org/",
                           "second",
                           "first",
                           "thread",
                           "author",
                           "message",
                           "kelvin k",
                           "straße",
                           "i̇stanbul",
                           "bad \xef\xbf\xbd byte",
                           "\"quoted\"",
                           "word\nnext",
                           "top",
                           "array\n7",
                           "7\n",
                           "ann\nsay",
                           "say hello",
                           "missing",
                           "ab",
                           "555-987",
                           "5551234567"};
  const char* phones[] = {"5551234567", "5559876543", "5552223333", "5551234568", "555123456", "55512345678"};
  for (const std::string& payload : payloads) {
    const std::string path = store({payload});
    auto index = sqlite::Connection::open(":memory:", sqlite::kReadWrite | sqlite::kCreate);
    ASSERT_TRUE(index);
    st::exec(*index,
             "CREATE VIRTUAL TABLE text_index USING fts5(body, tokenize='trigram');"
             "CREATE TABLE phones (phone TEXT PRIMARY KEY) WITHOUT ROWID;");
    std::string storage;
    const json value = json::parse(text::utf8_lossy_view(payload, storage));
    const std::string flat = flatten_payload_text(value);
    auto put = index->prepare("INSERT INTO text_index(body) VALUES (?)");
    ASSERT_TRUE(put && put->bind(1, std::string_view(text::lower_each_code_point(flat))) && put->run());
    for (const std::string& number : harvest_phone_numbers(flat)) {
      auto phone = index->prepare("INSERT OR IGNORE INTO phones VALUES (?)");
      ASSERT_TRUE(phone && phone->bind(1, std::string_view(number)) && phone->run());
    }
    auto asked = [&](std::string_view sql, const std::string& bound) {
      auto statement = index->prepare(sql);
      EXPECT_TRUE(statement && statement->bind(1, std::string_view(bound)));
      auto found = statement->single_int64();
      EXPECT_TRUE(found);
      return found && *found != 0 ? "true" : "false";
    };
    for (const char* query : queries) {
      std::string phrase = "\"";
      for (char c : text::lower_each_code_point(query)) phrase += c == '"' ? std::string(2, c) : std::string(1, c);
      phrase += '"';
      EXPECT_EQ(answer(path, query), asked("SELECT EXISTS(SELECT 1 FROM text_index WHERE text_index MATCH ?)", phrase))
          << payload << " / " << query;
    }
    for (const char* phone : phones)
      EXPECT_EQ(answer(path, "xx", phone), asked("SELECT EXISTS(SELECT 1 FROM phones WHERE phone = ?)", phone))
          << payload << " / " << phone;
  }
}

// A store of many rows is read in ranges at once; the first row in row order
// that matches or cannot be read decides, wherever it lies.
TEST_F(ProfileSearch, TheFirstDecidingRowInRowOrderAnswers) {
  std::vector<std::string> payloads(40'000, R"({"body":"nothing to see"})");
  payloads[39'990] = R"({"body":"the Last one"})";
  const std::string late_match = store(payloads);
  EXPECT_EQ(answer(late_match, "last one"), "true");
  EXPECT_EQ(answer(late_match, "absent"), "false");

  payloads[20'000] = "not json";
  const std::string broken_before = store(payloads);
  EXPECT_THAT(answer(broken_before, "last one"), ::testing::StartsWith("error: [json.exception.parse_error.101]"));
  payloads[100] = R"({"body":"an early last one"})";
  EXPECT_EQ(answer(store(payloads), "last one"), "true");
}

TEST_F(ProfileSearch, AnswersTheFailingFacilitysText) {
  // A message that matches before an unreadable one answers; one after does not.
  const std::string broken = store({R"({"body":"fine"})", "not json", R"({"body":"later"})"});
  EXPECT_EQ(answer(broken, "fine"), "true");
  for (const char* query : {"later", "gone"}) {
    const std::string got = answer(broken, query);
    EXPECT_THAT(got, ::testing::StartsWith("error: [json.exception.parse_error.101] parse error at line 1, column 2"));
  }
  const auto dir = st::fresh_dir("profile-other");
  st::write_file(dir / "messages.jsonl", "{\"body\":\"hello\"}\n");
  EXPECT_EQ(answer((dir / "messages.jsonl").string(), "hello"), "error: file is not a database");
  EXPECT_EQ(answer((dir / "missing.sqlite").string(), "hello"), "error: No such file or directory (os error 2)");
  {
    auto db = st::open_store(dir / "no-messages.sqlite");
    st::exec(db, "CREATE TABLE other (x)");
  }
  EXPECT_EQ(answer((dir / "no-messages.sqlite").string(), "hello"), "error: no such table: messages");
  const std::string null_payload = [] {
    std::string schema = st::schema_sql("messages");
    const std::string strict = "payload TEXT NOT NULL";
    schema.replace(schema.find(strict), strict.size(), "payload TEXT");
    const auto path = st::fresh_dir("profile-null") / "messages.sqlite";
    auto db = st::open_store(path);
    st::exec(db, schema + "INSERT INTO messages(payload) VALUES (NULL);");
    return path.string();
  }();
  EXPECT_EQ(answer(null_payload, "hello"), "error: column 0 (payload) holds null, not text");
}

}  // namespace
}  // namespace zarvo::analysis
