#pragma once
// The case check of the support log: the case summary the page sent, with the
// saved case's files looked at and every profile's store paths replaced by a
// check of each store. Only reads: stores are opened read-only, nothing is
// created or migrated.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::support {

// Never fails; what cannot be examined becomes a value of the check.
json build_case_check(const json& case_summary, const std::optional<std::filesystem::path>& project_file,
                      const std::optional<std::filesystem::path>& data_folder);

// {"bytes", "exists", "path", "usable"} and, for a ".sqlite" regular file,
// "tables" (highest row id per table) or "openError".
json check_store_file(const std::string& path);

stores::sqlite::Result<std::vector<std::string>> list_table_names(stores::sqlite::Connection& db);

}  // namespace zarvo::support
