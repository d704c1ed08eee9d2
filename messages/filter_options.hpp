#pragma once
// The thread and author menus of the conversation reader for one message
// store: the full options (participants, member counts) and the quick list
// shown while those are being worked out. Both count each message once in
// the author menu, for the author who wrote it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::messages {

struct ThreadFilterOption {
  std::string id;  // the trimmed thread id, "unthreaded" for a missing or blank one
  std::string label;
  std::uint64_t count = 0;
  std::vector<std::string> participants;      // first-met form of each name, A-Z folded for comparing
  std::optional<std::uint64_t> member_count;  // only for threads the store's threads table lists
};

struct AuthorFilterOption {
  std::string
      author;  // trimmed, never blank; one entry for spellings that differ only in white space around them or A-Z case
  std::uint64_t count = 0;  // the messages the author wrote
};

struct MessageFilterOptions {
  std::vector<ThreadFilterOption> threads;
  std::vector<AuthorFilterOption> authors;
};

// {"ok":true,"threads":[...],"authors":[...]} as compact JSON text, each
// record's keys in the order of its fields; `member_count` only when known.
// `what` names the reply in the error of a text that cannot be written.
std::expected<std::string, std::string> filter_options_text(const MessageFilterOptions& options, const char* what);

// The reply of the full options: SQLite stores by their path's ending, any
// other path as a JSON-lines store.
std::expected<std::string, std::string> message_filter_options_json(const std::string& path);
// The reply of the quick list; a JSON-lines store answers its full options.
std::expected<std::string, std::string> message_filter_list_json(const std::string& path);

std::expected<MessageFilterOptions, std::string> read_sqlite_filter_options(const std::string& path);
std::expected<MessageFilterOptions, std::string> read_sqlite_filter_list(const std::string& path);
std::expected<MessageFilterOptions, std::string> read_jsonl_filter_options(const std::string& path);

// The payload's `participants` texts, then its `author` text: trimmed, blank
// ones left out, each name once (A-Z folded).
std::vector<std::string> payload_participant_names(const json& payload);

}  // namespace zarvo::messages
