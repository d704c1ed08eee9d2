#pragma once
// How many messages of a SQLite message store fall in a date range, and how
// they divide by app and by category.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "stores/sqlite/connection.hpp"

namespace zarvo::messages {

struct MessageGroup {
  std::string label;
  std::int64_t count = 0;
};

// The reply {"apps","categories","ok","total"} as JSON text. The dates are
// trimmed here; an empty one is no bound. Other stores than SQLite ones are
// refused: the front end counts those through the matching ids.
std::expected<std::string, std::string> count_message_store_in_range(const std::string& path,
                                                                     std::string_view from_date,
                                                                     std::string_view to_date);

// The same for a path known to name a SQLite store, with trimmed dates.
std::expected<std::string, std::string> count_message_range(const std::string& path, std::string_view from_date,
                                                            std::string_view to_date);

// The messages matching `where` grouped by the SQL expression `group`, the
// largest group first and equal ones by label.
std::expected<std::vector<MessageGroup>, std::string> count_message_groups(stores::sqlite::Connection& db,
                                                                           std::string_view where,
                                                                           const std::vector<std::string>& values,
                                                                           std::string_view group);

}  // namespace zarvo::messages
