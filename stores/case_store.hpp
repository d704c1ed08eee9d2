#pragma once
// Opening the SQLite stores a case keeps, and telling whether a store file
// still holds data.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "stores/sqlite/connection.hpp"

namespace zarvo::stores {

// How the messages name a store by its main table: "messages", "emails",
// "records", "IP logs", "media list", and "parsed records" for any other.
std::string case_store_label(std::string_view table);

// The text for a store that is missing, is a folder, or lacks its table.
std::string store_not_found_text(std::string_view table, std::string_view path);

// Opens an existing store for reading and writing (never creating it) after
// checking that it holds `table`. The path is used and shown as given.
std::expected<sqlite::Connection, std::string> open_case_store(const std::string& path, std::string_view table);

// Whether a store file a case refers to still holds data. Only ".sqlite"
// files of 1 to 65,536 bytes are opened; every other file is judged by its
// name and size. Never fails.
bool store_file_present(const std::string& path);

// Tables other than SQLite's own and the migration markers.
sqlite::Result<std::int64_t> count_user_tables(sqlite::Connection& db);

}  // namespace zarvo::stores
