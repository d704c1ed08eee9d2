#pragma once
// The contact extraction's store readers: every e-mail of an e-mail store,
// or every message of a message store narrowed by the reader's filter, handed
// to the scanner one item at a time as its row is read, so that no store is
// ever held whole. Their progress is the scan's: "scanning", rows done of the
// rows counted.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/contact_recognition.hpp"
#include "analysis/contact_records.hpp"
#include "messages/message_filter.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::analysis {

// The store opened read-only, never created, no table checked, no migration
// run: "Failed to open store: {}".
std::expected<stores::sqlite::Connection, std::string> open_extraction_store(const std::string& path);

// The table's row count; 0 when it cannot be counted.
std::uint64_t count_table_rows(stores::sqlite::Connection& db, std::string_view table);

// Receives each item as it is read; it lives until the call answers.
using ItemVisitor = std::function<void(const TextItem&)>;

// The e-mails in row order: the subject and the content as the text, the
// sender as who and the sender's domain as the source. Answers how many were
// read.
std::expected<std::uint64_t, std::string> read_email_store_items(const std::string& path, ContactJob& job,
                                                                 const ItemVisitor& visit);

// The messages in row order, only those the filter passes when one is given
// (the store then opened and prepared as every filtered reader does): the
// message's text members as the text, the thread's name (else its id) as the
// source. Answers how many were read.
std::expected<std::uint64_t, std::string> read_message_store_items(
    const std::string& path, const std::optional<messages::MessageListFilter>& filter, ContactJob& job,
    const ItemVisitor& visit);

// The contacts of every item the reader above reads, scanned as each is read.
std::expected<ContactReport, std::string> extract_email_store_contacts(const std::string& path, ContactJob& job);
std::expected<ContactReport, std::string> extract_message_store_contacts(
    const std::string& path, const std::optional<messages::MessageListFilter>& filter, ContactJob& job);

}  // namespace zarvo::analysis
