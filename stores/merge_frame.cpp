#include "stores/merge_frame.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/crypto/random.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/text/utf8.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::stores {

namespace fs = std::filesystem;
using sqlite::Connection;

namespace {

constexpr std::string_view kCopyFailure = "Failed to copy the incoming store for merging: {}";
constexpr std::string_view kMarker = "-merged-";

std::string with_text(std::string_view format, std::string_view text) {
  return fmt::format(fmt::runtime(format), text);
}

// The name of the merged copy: the incoming name without its extension and
// without any marker of an earlier merge, so that markers never stack.
std::string merged_copy_name(const fs::path& incoming, std::string_view id) {
  std::string base = incoming.has_filename() ? text::utf8_lossy(incoming.stem().string()) : "store";
  base.resize(std::min(base.size(), base.find(kMarker)));
  return fmt::format("{}{}{}.sqlite", base, kMarker, id);
}

// Copies the file itself while `source` holds a read of it, when that read
// is the whole database: a store with a rollback journal has every committed
// row in its file, and no writer can change the file while the read holds
// its shared lock. A store with a write-ahead log may hold committed rows
// there, so it is not copied this way. Answers whether it copied the file.
bool copy_file_under_read(Connection& source, const std::string& from, const std::string& to) {
  auto read = sqlite::Transaction::begin(source);
  if (!read) return false;
  // The read begins at the first statement; the journal mode is the file's own.
  auto mode = source.prepare("PRAGMA journal_mode");
  if (!mode || !source.query_int64("SELECT count(*) FROM sqlite_master")) return false;
  auto row = mode->step();
  if (!row || !*row || text::ascii_lower(mode->text(0).value_or("wal")) == "wal") return false;
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// A plain file copy of a store with a write-ahead log would miss committed
// rows that still sit in the log; the backup API reads such a database as
// SQLite sees it, page by page, several times slower than the file copy that
// serves every other store.
sqlite::Result<> copy_database(const std::string& from, const std::string& to) {
  auto source = Connection::open(from, sqlite::kReadOnly | sqlite::kNoMutex);
  if (!source) return std::unexpected(std::move(source.error()));
  std::error_code ignored;
  fs::remove(to, ignored);  // a file of that name is replaced, whatever it holds
  const bool copied_file = copy_file_under_read(*source, from, to);
  if (!copied_file) fs::remove(to, ignored);
  auto destination = open_merge_store(to);
  if (!destination) return std::unexpected(std::move(destination.error()));
  if (!copied_file) {
    (void)destination->run("PRAGMA synchronous = OFF");
    auto copied = sqlite::backup(*source, *destination);
    if (!copied) {
      destination->close();
      fs::remove(to, ignored);
      return copied;
    }
  }
  // A copy without a store_meta table simply has no owner key to mark.
  (void)destination->run(
      "UPDATE store_meta SET value = 'merged:' || value WHERE key = 'owner_key' AND value NOT LIKE 'merged:%'");
  return {};
}

}  // namespace

std::expected<std::string, std::string> resolve_store_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected(desktop::os_error_text(EINVAL));
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::unexpected(desktop::os_error_text(ec));
  return resolved.string();
}

std::expected<std::string, std::string> copy_store_for_merge(const std::string& existing, const std::string& incoming) {
  const fs::path incoming_path(incoming);
  if (fs::path(existing) == incoming_path) return incoming;
  const std::string id = crypto::random_uuid_hex();
  const fs::path copy =
      incoming_path.parent_path() / merged_copy_name(incoming_path, std::string_view(id).substr(0, 12));
  if (auto copied = copy_database(incoming, copy.string()); !copied)
    return std::unexpected(with_text(kCopyFailure, copied.error().message));
  return copy.string();
}

sqlite::Result<Connection> open_merge_store(const std::string& path) {
  return Connection::open(path, sqlite::kReadWrite | sqlite::kCreate | sqlite::kUri | sqlite::kNoMutex);
}

std::expected<bool, std::string> attach_previous_store(Connection& db, const std::string& existing,
                                                       const std::string& merged, std::string_view failure) {
  if (fs::path(existing) == fs::path(merged)) return false;
  if (auto attached = db.attach(existing, kPreviousStore); !attached)
    return std::unexpected(with_text(failure, attached.error().message));
  return true;
}

std::expected<std::vector<std::string>, std::string> table_columns(Connection& db, std::string_view schema,
                                                                   std::string_view table) {
  auto failure = [&](const sqlite::Error& error) {
    return std::unexpected(fmt::format("Failed to read {} schema: {}", table, error.message));
  };
  auto statement = db.prepare("SELECT name FROM pragma_table_info(?1, ?2)");
  if (!statement) return failure(statement.error());
  if (auto bound = statement->bind_all({table, schema}); !bound) return failure(bound.error());
  std::vector<std::string> columns;
  for (;;) {
    auto row = statement->step();
    if (!row) return failure(row.error());
    if (!*row) return columns;
    auto name = statement->text(0);
    if (!name) return failure(name.error());
    columns.push_back(std::move(*name));
  }
}

std::expected<std::vector<std::string>, std::string> common_merge_columns(Connection& db, std::string_view table) {
  auto previous = table_columns(db, kPreviousStore, table);
  if (!previous) return previous;
  auto current = table_columns(db, "main", table);
  if (!current) return current;
  std::vector<std::string> shared;
  for (auto& name : *current) {
    if (name == "row_id") continue;
    if (std::find(previous->begin(), previous->end(), name) != previous->end()) shared.push_back(std::move(name));
  }
  return shared;
}

bool table_exists_in_schema(Connection& db, std::string_view schema, std::string_view table) {
  auto statement = db.prepare(fmt::format("SELECT 1 FROM {}.sqlite_master WHERE type = 'table' AND name = ?1",
                                          sqlite::quote_identifier(schema)));
  if (!statement || !statement->bind_all({table})) return false;
  auto row = statement->step();
  return row && *row;
}

std::string column_list(std::span<const std::string> columns, std::string_view prefix) {
  std::string list;
  for (const auto& name : columns) {
    if (!list.empty()) list += ", ";
    list += prefix;
    list += sqlite::quote_identifier(name);
  }
  return list;
}

sqlite::Result<> run_each(Connection& db, std::span<const std::string> statements) {
  for (const auto& sql : statements) {
    if (auto done = db.run(sql); !done) return done;
  }
  return {};
}

sqlite::Result<> run_in_write_transaction(Connection& db, std::span<const std::string> statements) {
  auto transaction = sqlite::Transaction::begin(db, sqlite::Transaction::Kind::Immediate);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  if (auto done = run_each(db, statements); !done) return done;
  return transaction->commit();
}

std::expected<MergeTarget, std::string> open_merge_target(const std::string& existing_path,
                                                          const std::string& incoming_path, const MergeTexts& texts,
                                                          bool copy) {
  auto existing = resolve_store_path(existing_path);
  if (!existing) return std::unexpected(with_text(texts.locate_existing, existing.error()));
  auto incoming = resolve_store_path(incoming_path);
  if (!incoming) return std::unexpected(with_text(texts.locate_incoming, incoming.error()));

  MergeTarget target;
  target.path = *incoming;
  if (copy) {
    auto copied = copy_store_for_merge(*existing, *incoming);
    if (!copied) return std::unexpected(std::move(copied.error()));
    target.path = std::move(*copied);
  }
  auto db = open_merge_store(target.path);
  if (!db) return std::unexpected(with_text(texts.open, db.error().message));
  target.db = std::move(*db);
  // A fresh copy is written as the back end writes a fresh store, without
  // waiting for the disk at each commit (the wait took a third of a merge);
  // its journal stays, so a failed step is still undone. No one holds the
  // copy until the merge has answered with its path.
  if (target.path != *incoming) (void)target.db.run("PRAGMA synchronous = OFF");
  auto attached = attach_previous_store(target.db, *existing, target.path, texts.attach);
  if (!attached) return std::unexpected(std::move(attached.error()));
  target.attached = *attached;
  return target;
}

void analyze_main(Connection& db) { (void)db.run("ANALYZE main"); }

void detach_previous_store(Connection& db) { (void)db.detach(kPreviousStore); }

}  // namespace zarvo::stores
