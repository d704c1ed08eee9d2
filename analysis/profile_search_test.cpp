#include "analysis/profile_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/desktop/user_dirs.hpp"
#include "shell/test_support.hpp"
#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace st = stores::testing;
namespace fs = std::filesystem;

TEST(ProfileCacheKey, NamesTheStoreVersion) {
  // 2024-01-01T00:00:00Z.
  const std::string key = profile_cache_key("C:\\case\\messages.sqlite", 4096, 1704067200, 0);
  EXPECT_EQ(key, "v1|C:\\case\\messages.sqlite|4096|SystemTime { intervals: 133485408000000000 }");
  EXPECT_EQ(profile_cache_key("/s", 1, 1704067200, 123456789),
            "v1|/s|1|SystemTime { intervals: 133485408001234567 }");
  // SHA-256 of "abc".
  EXPECT_EQ(profile_cache_file_name("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.sqlite");
}

TEST(FlattenPayloadText, WritesValuesInNameOrder) {
  const struct {
    const char* payload;
    const char* want;
  } cases[] = {
      {R"({"body":"Call me","author":"Ann","n":5})", "Ann\nCall me\n5\n"},
      {R"({"b":[1,-2,{"y":"in","x":null}],"a":true,"c":18446744073709551615})",
       "1\n-2\nin\n18446744073709551615\n"},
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
    for (const auto& p : payloads) {
      auto insert = db.prepare("INSERT INTO messages(payload) VALUES (?)");
      EXPECT_TRUE(insert && insert->bind(1, std::string_view(p)) && insert->run());
    }
    return path.string();
  }

  static fs::path cache_folder() { return desktop::temp_dir() / kProfileSearchFolder; }

  static std::string answer(const std::string& path, std::string_view query, std::string_view phone = "") {
    auto r = profile_store_matches(path, query, phone);
    return r ? (*r ? "true" : "false") : "error: " + r.error();
  }
};

TEST_F(ProfileSearch, AnswersTextAndNumberQuestions) {
  const std::string path = store({R"({"body":"say hello world!","author":"Ann"})", R"({"body":"STRAẞE 5"})",
                                  R"({"n":5551234567})", R"({"body":"a \"quoted\" word"})", "null", "[]",
                                  R"({"body":"cats* or dogs"})"});
  const std::pair<const char*, const char*> text_cases[] = {
      {"Hello World", "true"},  {"HELLO", "true"},          {"straße", "true"}, {"goodbye", "false"},
      {"\"quoted\"", "true"},   {"a \"quoted", "true"},      {"cats*", "true"},  {"hello OR dogs", "false"},
      {"ann", "true"},          {"5551234567", "true"},
  };
  for (const auto& [query, want] : text_cases) EXPECT_EQ(answer(path, query), want) << query;
  EXPECT_EQ(answer(path, "xx", "5551234567"), "true");
  EXPECT_EQ(answer(path, "xx", "5559999999"), "false");
}

// Sets the file's last-write time to `seconds` after the epoch.
void set_mtime(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(ProfileSearch, BuildsOneCacheFilePerStoreVersion) {
  const std::string path = store({R"({"body":"first text"})"});
  set_mtime(path, 1'700'000'000);
  const std::size_t earlier = shell::testing::names_in(cache_folder()).size();
  EXPECT_EQ(answer(path, "first"), "true");
  const auto files = shell::testing::names_in(cache_folder());
  ASSERT_EQ(files.size(), earlier + 1);
  const auto key = profile_cache_key(path, fs::file_size(path), 1'700'000'000, 0);
  struct stat cache {};
  ASSERT_EQ(::stat((cache_folder() / profile_cache_file_name(key)).c_str(), &cache), 0);
  EXPECT_EQ(cache.st_mode & 0777, 0600u);

  // New content of the same size under the old time: the cache answers
  // without opening the store.
  const auto size = fs::file_size(path);
  {
    auto db = st::open_store(path);
    st::exec(db, R"(UPDATE messages SET payload = '{"body":"other text"}')");
  }
  ASSERT_EQ(fs::file_size(path), size);
  set_mtime(path, 1'700'000'000);
  EXPECT_EQ(answer(path, "first"), "true");
  EXPECT_EQ(answer(path, "other"), "false");
  EXPECT_EQ(shell::testing::names_in(cache_folder()), files);

  // A new time is a new version with a cache of its own.
  set_mtime(path, 1'700'000'100);
  EXPECT_EQ(answer(path, "other"), "true");
  EXPECT_EQ(answer(path, "first"), "false");
  EXPECT_EQ(shell::testing::names_in(cache_folder()).size(), earlier + 2);
}

TEST_F(ProfileSearch, AnswersTheFailingFacilitysText) {
  const std::string broken = store({R"({"body":"fine"})", "not json"});
  for (int ask = 0; ask < 2; ++ask) {
    const std::string got = answer(broken, "fine");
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
