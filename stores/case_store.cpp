#include "stores/case_store.hpp"

#include <sys/stat.h>

#include <optional>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace zarvo::stores {

namespace {

constexpr std::int64_t kLargestInspected = 65536;

// The metadata of the file the path names, links followed; nothing for a
// path that cannot name a file (a NUL inside it included).
std::optional<struct stat> file_status(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

// A file that is not a database fails the query, and reads as not holding it.
bool holds_table(sqlite::Connection& db, std::string_view table) {
  auto check = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!check || !check->bind_all({table})) return false;
  auto row = check->step();
  return row && *row;
}

}  // namespace

std::string case_store_label(std::string_view table) {
  if (table == "messages") return "messages";
  if (table == "emails") return "emails";
  if (table == "records") return "records";
  if (table == "ip_logs") return "IP logs";
  if (table == "media_items") return "media list";
  return "parsed records";
}

std::string store_not_found_text(std::string_view table, std::string_view path) {
  return fmt::format(
      "This case's {} could not be found. Zarvo looked for them at {}. If the case was copied or moved from another "
      "folder or computer, copy its .data folder along with it; otherwise parse the return again.",
      case_store_label(table), path);
}

std::expected<sqlite::Connection, std::string> open_case_store(const std::string& path, std::string_view table) {
  auto status = file_status(path);
  if (!status || !S_ISREG(status->st_mode)) return std::unexpected(store_not_found_text(table, path));

  auto db = sqlite::Connection::open(path, sqlite::kReadWrite | sqlite::kUri | sqlite::kNoMutex);
  if (!db)
    return std::unexpected(
        fmt::format("Failed to open this case's {} ({}): {}", case_store_label(table), path, db.error().message));

  if (!holds_table(*db, table)) return std::unexpected(store_not_found_text(table, path));
  return std::move(*db);
}

bool store_file_present(const std::string& path) {
  auto status = file_status(path);
  if (!status || !S_ISREG(status->st_mode)) return false;
  const std::string lower = text::ascii_lower(path);
  if (!lower.ends_with(".sqlite")) return true;
  if (status->st_size > kLargestInspected) return true;
  if (status->st_size == 0) return false;
  auto db = sqlite::Connection::open(path, sqlite::kReadOnly);
  if (!db) return true;
  auto count = count_user_tables(*db);
  return !count || *count > 0;
}

sqlite::Result<std::int64_t> count_user_tables(sqlite::Connection& db) {
  // "_" is escaped: unescaped it matches any character, and a table such as
  // "sqlitedata" would not be counted.
  return db.query_int64(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "AND name <> 'zarvo_store_migrations'");
}

}  // namespace zarvo::stores
