#pragma once
// Finding one message of a SQLite message store from what the front end knows
// of it, and its place in the reader's order over the whole store.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "stores/sqlite/connection.hpp"

namespace zarvo::messages {

// What the front end knows of a message. The texts may come untrimmed; an
// empty text after trimming counts as not given.
struct MessageIdentity {
  std::string id = {};                            // possibly an alias of the message's id
  std::string sent = {}, author = {}, body = {};  // as the payload writes them
  std::string thread_id = {};
  std::optional<std::uint64_t> store_index = {};  // the message's row id
};

struct MessageTarget {
  std::int64_t row_id = 0;
  std::string thread_id;  // a NULL thread reads as the empty text
};

// The top-level members of a message that identify it: each one's text when
// it is a JSON string, else empty. Read without building the message, so
// nesting of any depth is harmless; nothing when the text is not one JSON
// value. Bytes that are not UTF-8 read as U+FFFD, as the message is listed.
struct MessageFields {
  std::string id, sent, author, body, thread_id;
};
std::optional<MessageFields> read_message_fields(std::string_view message);

// Whether a message agrees with every given one of sent, author and body
// (exact after trimming) and the thread (A-Z folded). A thread alone never
// makes a match; a text that is not JSON never matches.
bool payload_matches_identity(std::string_view payload, std::string_view sent, std::string_view author,
                              std::string_view body, std::string_view thread_id);
bool fields_match_identity(const MessageFields& fields, std::string_view sent, std::string_view author,
                           std::string_view body, std::string_view thread_id);

// Tries the id (through the alias table), then the sent time with the author
// and payload agreement, then the store index. The connection must be
// migrated (every row keyed in `sent_sort`).
std::expected<MessageTarget, std::string> find_message_target(stores::sqlite::Connection& db,
                                                              const MessageIdentity& identity);

// The `sent_sort` key of a row; a row id that names no row is an error.
stores::sqlite::Result<std::string> message_sort_key(stores::sqlite::Connection& db, std::int64_t row_id);

// The number of messages ahead of a row in the reader's order: dated rows by
// key and row id, undated rows after all of them by row id, both reversed
// when newest first.
stores::sqlite::Result<std::int64_t> count_messages_ahead(stores::sqlite::Connection& db, std::int64_t row_id,
                                                          std::string_view sent_sort, bool reverse);

// Neither '' nor "!".
bool is_dated_sort_key(std::string_view sent_sort);

}  // namespace zarvo::messages
