#pragma once
// Message-store fixtures for the tests: a store made from the back end's own
// schema (with the `app` column that some parsers add), filled from message
// payloads the way the back end fills its columns.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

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

// The `_store_index` of each message of a page reply, joined by spaces, then
// " total N"; or "error: " and the error text.
std::string page_indexes(const std::expected<std::string, std::string>& reply);

}  // namespace zarvo::messages::testing
