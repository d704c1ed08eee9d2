#pragma once
// Message-store fixtures for the tests: a store made from the back end's own
// schema (with the `app` column that some parsers add), filled from message
// payloads the way the back end fills its columns.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "messages/message_filter.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::messages::testing {

struct StoredMessage {
  std::int64_t row_id;
  std::string payload;  // any text; its members fill the columns when it is a JSON object
};

// Creates the store at `path` and inserts the messages.
stores::sqlite::Connection create_message_store(const std::filesystem::path& path,
                                                const std::vector<StoredMessage>& messages);
void insert_messages(stores::sqlite::Connection& db, const std::vector<StoredMessage>& messages);

struct JsonLinesStore {
  std::string store, index;
};

// Writes the lines as a JSON-lines store in `dir` and its metadata index: for
// every line a record of its offset, its line number (unless `line_numbers`
// is false) and, from a line that is a JSON object, its thread_id, author,
// sent and sent_date (the first ten characters of a sent that starts with a
// date).
JsonLinesStore write_json_lines_store(const std::filesystem::path& dir, const std::vector<std::string>& lines,
                                      bool line_numbers = true);

// The `_store_index` of each message of a page reply (the JSON of a message
// that is no object), joined by spaces, then " total N", and " lower bound"
// and " more" for a count that is not exact or has more after the page; or
// "error: " and the error text.
std::string page_indexes(const std::expected<std::string, std::string>& reply);

// The filter read from JSON; a filter that does not read fails the test.
MessageListFilter filter_of(const char* filter_json);
// A reply's text, or "error: " and the error.
std::string shown(const std::expected<std::string, std::string>& reply);

}  // namespace zarvo::messages::testing
