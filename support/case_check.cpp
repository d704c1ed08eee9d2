#include "support/case_check.hpp"

#include <sys/stat.h>

#include "platform/text/utf8.hpp"
#include "stores/case_store.hpp"

namespace zarvo::support {

namespace fs = std::filesystem;
namespace sqlite = stores::sqlite;

namespace {

json path_presence(const fs::path& path, bool want_folder) {
  struct stat st{};
  const bool found = ::stat(path.c_str(), &st) == 0;
  const bool exists = found && (want_folder ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode));
  return json{{"exists", exists}, {"path", path.string()}};
}

json highest_row_id(sqlite::Connection& db, const std::string& table) {
  auto statement = db.prepare("SELECT max(rowid) FROM " + sqlite::quote_identifier(table));
  if (!statement) return nullptr;
  auto row = statement->step();
  if (!row || !*row || statement->column_type(0) != SQLITE_INTEGER) return nullptr;
  return statement->column_int64(0);
}

}  // namespace

sqlite::Result<std::vector<std::string>> list_table_names(sqlite::Connection& db) {
  auto statement = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  if (!statement) return std::unexpected(statement.error());
  std::vector<std::string> names;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    names.push_back(std::string(statement->column_text(0)));
  }
  return names;
}

json check_store_file(const std::string& path) {
  json check = {{"path", path}, {"exists", false}, {"bytes", nullptr}};
  struct stat st{};
  const bool examined = path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
  if (examined) {
    check["exists"] = !S_ISDIR(st.st_mode);
    check["bytes"] = static_cast<std::uint64_t>(st.st_size);
  }
  check["usable"] = stores::store_file_present(path);
  // Only a regular file is opened: a FIFO or a device named ".sqlite" would
  // hold the open (or the first read) for as long as nobody writes to it.
  if (!examined || !S_ISREG(st.st_mode) || !text::ascii_lower(path).ends_with(".sqlite")) return check;

  auto db = sqlite::Connection::open(path, sqlite::kReadOnly);
  if (!db) {
    check["openError"] = db.error().message;
    return check;
  }
  json tables = json::object();
  if (auto names = list_table_names(*db)) {
    for (const auto& name : *names) tables[name] = highest_row_id(*db, name);
  }
  check["tables"] = std::move(tables);
  return check;
}

json build_case_check(const json& case_summary, const std::optional<fs::path>& project_file,
                      const std::optional<fs::path>& data_folder) {
  json check = case_summary;
  if (check.is_object()) {
    if (project_file) check["caseFile"] = path_presence(*project_file, false);
    if (data_folder) check["caseData"] = path_presence(*data_folder, true);
    auto profiles = check.find("profiles");
    if (profiles != check.end() && profiles->is_array()) {
      for (auto& profile : *profiles) {
        // The page sends objects; anything else is left as it came.
        if (!profile.is_object()) continue;
        json checks = json::array();
        auto stores = profile.find("stores");
        if (stores != profile.end() && stores->is_array()) {
          for (const auto& item : *stores) {
            if (item.is_string()) checks.push_back(check_store_file(item.get<std::string>()));
          }
        }
        profile["stores"] = std::move(checks);
      }
    }
  }
  return check;
}

}  // namespace zarvo::support
