#include "analysis/email_bodies.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stores/test_support.hpp"

namespace zarvo::analysis {
namespace {

namespace st = stores::testing;

// "null", the body, or the error text.
std::string body_of(const fs::path& path, const std::string& id) {
  auto body = read_email_body(path.string(), id);
  if (!body) return body.error();
  return *body ? **body : "null";
}

std::string keeps_of(const fs::path& path) {
  auto keeps = email_store_keeps_bodies(path.string());
  if (!keeps) return keeps.error();
  return *keeps ? "true" : "false";
}

TEST(EmailBodies, AnswersTheStoredTextAsItIsForExactlyThatId) {
  const fs::path path = st::fresh_dir("bodies") / "emails.sqlite";
  {
    auto db = st::create_store(path, "emails");
    // Not Base64 at all, and bytes a decoder would trip over: handed on as stored.
    st::exec(db,
             "INSERT INTO email_bodies VALUES ('e1', 'eJzLSM3JyQcABiwCFQ=='), ('e2', ' not base64 ! \u00e9\n'), "
             "(' e3', 'spaced'), ('', 'empty id')");
  }
  EXPECT_EQ(keeps_of(path), "true");
  const std::pair<const char*, const char*> cases[] = {
      {"e1", "eJzLSM3JyQcABiwCFQ=="},
      {"e2", " not base64 ! \u00e9\n"},
      {"e1 ", "null"},
      {"E1", "null"},
      {"e3", "null"},
      {" e3", "spaced"},
      {"", "empty id"},
      {"e9", "null"},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(body_of(path, id), want) << "[" << id << "]";
}

TEST(EmailBodies, AStoreWithoutTheTableKeepsNone) {
  const fs::path path = st::fresh_dir("no-bodies") / "emails.sqlite";
  {
    auto db = st::create_store(path, "emails");
    st::exec(db, "DROP TABLE email_bodies; CREATE VIEW email_bodies AS SELECT 'e1' AS email_id, 'x' AS html_z");
  }
  EXPECT_EQ(keeps_of(path), "false");
  EXPECT_EQ(body_of(path, "e1"), "null");
}

TEST(EmailBodies, FailuresAreTheOpenersOrTheReadsText) {
  const fs::path missing = st::fresh_dir("bodies-gone") / "emails.sqlite";
  const std::string not_found = "This case's emails could not be found. Zarvo looked for them at " + missing.string() +
                                ". If the case was copied or moved from another folder or computer, copy its .data "
                                "folder along with it; otherwise parse the return again.";
  EXPECT_EQ(keeps_of(missing), not_found);
  EXPECT_EQ(body_of(missing, "e1"), not_found);
  EXPECT_FALSE(fs::exists(missing));

  const fs::path loose = st::fresh_dir("bodies-loose") / "emails.sqlite";
  {
    auto db = st::create_store(loose, "emails");
    st::exec(db,
             "DROP TABLE email_bodies; CREATE TABLE email_bodies(email_id TEXT PRIMARY KEY, html_z);"
             "INSERT INTO email_bodies VALUES ('null', NULL), ('blob', X'00'), ('latin', CAST(X'E9' AS TEXT))");
  }
  const std::pair<const char*, const char*> cases[] = {
      {"null", "Failed to read email body: column 0 (html_z) holds null, not text"},
      {"blob", "Failed to read email body: column 0 (html_z) holds a blob, not text"},
      {"latin", "Failed to read email body: column 0 (html_z) holds text that is not valid UTF-8"},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(body_of(loose, id), want) << id;
}

}  // namespace
}  // namespace zarvo::analysis
