/*
 * Builds message stores for tests and turns replies into short strings to compare. Payload text
 * goes in through insert_messages, which derives the SQLite columns from it, or through
 * write_json_lines_store, which writes the lines beside an index of their offsets. The remaining
 * helpers serve the reading side.
 */
#include "messages/test_messages.hpp"

#include <gtest/gtest.h>

#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages::testing {

namespace {

std::string member(const std::optional<json>& payload, const char* key) {
  return payload ? json_string_field(*payload, key) : std::string();
}

}  // namespace

stores::sqlite::Connection create_message_store(const std::filesystem::path& path,
                                                const std::vector<StoredMessage>& messages) {
  auto db = stores::testing::create_store(path, "messages");
  insert_messages(db, messages);
  return db;
}

// Returns void because the ASSERT macros leave the function with a plain return. A failed
// assertion ends the loop here but not the caller, so create_message_store still returns its
// connection.
void insert_messages(stores::sqlite::Connection& db, const std::vector<StoredMessage>& messages) {
  auto insert = db.prepare(
      "INSERT INTO messages(row_id, message_id, thread_id, platform, author, sent, sent_date, artifact_type, "
      "source_section, direction, content_missing, app, payload) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
  ASSERT_TRUE(insert) << insert.error().message;
  for (const auto& m : messages) {
    const auto payload = parse_json(m.payload);
    const std::string sent = member(payload, "sent");
    // Tests the length and the two dashes, not the digits. A sent of the form YYYY-MM-DDThh:mm
    // gives YYYY-MM-DD, any other layout an empty sent_date.
    const bool dated = sent.size() >= 10 && sent[4] == '-' && sent[7] == '-';
    const std::string direction = text::ascii_lower(text::trim_unicode_whitespace(member(payload, "direction")));
    // The payload is const, so operator[] needs a key that exists; contains is asked first.
    const json* missing = payload && payload->is_object() && payload->contains("content_missing")
                              ? &(*payload)["content_missing"]
                              : nullptr;
    // JSON true and the number 1 do not compare equal to each other, so both are tested. The
    // string "true" or a missing member stores 0.
    const bool content_missing = missing && (*missing == true || *missing == 1);
    auto done =
        insert->bind_all({m.row_id, member(payload, "id"), member(payload, "thread_id"), member(payload, "platform"),
                          member(payload, "author"), sent, dated ? sent.substr(0, 10) : std::string(),
                          member(payload, "artifact_type"), member(payload, "source_section"), direction,
                          std::int64_t{content_missing}, member(payload, "app"), m.payload});
    if (done) done = insert->run();
    ASSERT_TRUE(done) << done.error().message << " for " << m.payload;
  }
}

JsonLinesStore write_json_lines_store(const std::filesystem::path& dir, const std::vector<std::string>& lines,
                                      bool line_numbers) {
  JsonLinesStore out{(dir / "messages.jsonl").string(), (dir / "messages.index.jsonl").string()};
  std::string store, index;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The size before the line is appended is the byte where it starts. Lines "{}" and "[]" get
    // offsets 0 and 3, as each newline counts.
    json record = {{"offset", store.size()}};
    if (line_numbers) record["line"] = i;
    if (const auto message = parse_json(lines[i]); message && message->is_object()) {
      for (const char* key : {"thread_id", "author", "sent"})
        if (message->contains(key)) record[key] = (*message)[key];
      const std::string sent = json_string_field(*message, "sent");
      // Without a date form the key is left out, where the SQLite column gets an empty string.
      if (sent.size() >= 10 && sent[4] == '-' && sent[7] == '-') record["sent_date"] = sent.substr(0, 10);
    }
    index += record.dump() + "\n";
    store += lines[i] + "\n";
  }
  stores::testing::write_file(out.store, store);
  stores::testing::write_file(out.index, index);
  return out;
}

std::string page_indexes(const std::expected<std::string, std::string>& reply) {
  if (!reply) return "error: " + reply.error();
  const auto page = parse_json(*reply);
  if (!page) return "not JSON: " + *reply;
  std::string out;
  // Indexes 4 and 2 of an inexact total 7 with more to come read "4 2 total 7 lower bound more". A
  // reply without totalExact counts as exact.
  for (const auto& message : (*page)["messages"]) {
    out += message.is_object() && message.contains("_store_index") ? message["_store_index"].dump() : message.dump();
    out += ' ';
  }
  out += "total " + (*page)["total"].dump();
  if (page->contains("totalExact") && !(*page)["totalExact"].get<bool>()) out += " lower bound";
  if (page->contains("hasMore") && (*page)["hasMore"].get<bool>()) out += " more";
  return out;
}

MessageListFilter filter_of(const char* filter_json) {
  auto filter = read_message_list_filter(json::parse(filter_json));
  // EXPECT rather than ASSERT, because this function returns a value; after a failure the test
  // goes on with a default filter.
  EXPECT_TRUE(filter) << filter.error();
  return filter.value_or(MessageListFilter{});
}

std::string shown(const std::expected<std::string, std::string>& reply) {
  return reply ? *reply : "error: " + reply.error();
}

}  // namespace zarvo::messages::testing
