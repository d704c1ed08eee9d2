#include "analysis/email_bodies.hpp"

#include <fmt/format.h>

#include "stores/case_store.hpp"
#include "stores/merge_frame.hpp"

namespace zarvo::analysis {

std::expected<bool, std::string> email_store_keeps_bodies(const std::string& path) {
  auto db = stores::open_case_store(path, "emails");
  if (!db) return std::unexpected(std::move(db.error()));
  return stores::table_exists_in_schema(*db, "main", "email_bodies");
}

std::expected<std::optional<std::string>, std::string> read_email_body(const std::string& path,
                                                                       const std::string& email_id) {
  auto db = stores::open_case_store(path, "emails");
  if (!db) return std::unexpected(std::move(db.error()));
  if (!stores::table_exists_in_schema(*db, "main", "email_bodies")) return std::nullopt;
  auto failed = [](const stores::sqlite::Error& error) {
    return std::unexpected(fmt::format("Failed to read email body: {}", error.message));
  };
  auto statement = db->prepare("SELECT html_z FROM email_bodies WHERE email_id = ?");
  if (!statement) return failed(statement.error());
  if (auto bound = statement->bind_all({std::string_view(email_id)}); !bound) return failed(bound.error());
  auto row = statement->step();
  if (!row) return failed(row.error());
  if (!*row) return std::nullopt;
  auto body = statement->utf8_text_view(0);
  if (!body) return failed(body.error());
  return std::string(*body);
}

}  // namespace zarvo::analysis
