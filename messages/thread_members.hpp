#pragma once
// The member lists of a message store's conversation threads, which the back
// end keeps in a `threads` table beside the messages: one thread's list for
// the conversation reader, and the names and counts of every thread for the
// thread menu.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::messages {

struct ThreadMemberSummary {
  std::vector<std::string> names;  // the members that have a display name, in list order
  std::int64_t member_count = 0;
};

// The reply {"member_count","members","ok"} as compact JSON text. Only a
// SQLite store can hold threads: any other path, a store without the table
// and a thread it does not list answer an empty list. The store is opened
// read-only and never migrated.
std::expected<std::string, std::string> read_thread_members(const std::string& path, std::string_view thread_id);

// Every thread of the store on the caller's connection, keyed by its trimmed
// id ("unthreaded" for a missing or blank one; the last row of a key wins).
std::expected<std::map<std::string, ThreadMemberSummary>, std::string> read_all_thread_members(
    stores::sqlite::Connection& db);

// A thread's key in the menus: its id trimmed, "unthreaded" for none or a
// blank one.
std::string thread_key(std::optional<std::string_view> thread_id);

std::expected<bool, std::string> threads_table_exists(stores::sqlite::Connection& db);

// The elements of a stored member list; nothing usable (no text, not JSON,
// not an array, nested too deep to write back) is an empty list.
std::vector<json> parse_member_list(std::optional<std::string_view> members);

// The trimmed `label` of a member object, else its trimmed `identifier`.
std::optional<std::string> member_display_name(const json& member);

}  // namespace zarvo::messages
