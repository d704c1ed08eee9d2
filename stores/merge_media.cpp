/*
 * Adds what an earlier media store holds to a copy of a newer one and answers with the number of
 * items and the path of the result. Items and associations go in first, in one transaction that
 * also recounts the associations; stored hashes follow as a separate step, and then the earlier
 * store is detached. Where both stores hold the same item, association or hash, the newer store's
 * row stays. The INSERT column lists are built from the columns the two stores really have, so
 * stores of different ages can be merged.
 */
#include "stores/merge_media.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "stores/media_hash_table.hpp"

namespace zarvo::stores {

using sqlite::Connection;

namespace {

constexpr MergeTexts kMediaTexts{
    .locate_existing = "Failed to locate existing media store: {}",
    .locate_incoming = "Failed to locate incoming media store: {}",
    .open = "Failed to open incoming media store: {}",
    .attach = "Failed to attach previous store: {}",
};

// Columns a newer store has that an earlier one may lack, and how an added
// earlier item gets them.
struct DerivedColumn {
  const char* name;
  // An SQL expression over `old`, the earlier store's row, put into the SELECT text as it stands.
  const char* value;
};
// NULLIF turns an empty text into NULL so that COALESCE moves on to the next date: with no date
// taken and an empty `sent`, an `activity_date` of "a" gives "a". With no date at all the value is
// "!", which sorts before digits and letters. `from_url` is 1 when an item has neither a local
// path nor an archive member and its address starts with "http" in any case.
constexpr DerivedColumn kDerivedColumns[] = {
    {"sort_date",
     "COALESCE(NULLIF(old.date_taken, ''), NULLIF(json_extract(old.payload, '$.sent'), ''), "
     "NULLIF(json_extract(old.payload, '$.activity_date'), ''), NULLIF(old.date_modified, ''), '!')"},
    {"from_url",
     "CASE WHEN COALESCE(old.local_path, '') = '' AND COALESCE(old.archive_member, '') = '' "
     "AND lower(COALESCE(old.url, '')) LIKE 'http%' THEN 1 ELSE 0 END"},
    {"collection", "COALESCE(json_extract(old.payload, '$.collection'), '')"},
};

// The merged store's own item columns; a row that cannot be read is skipped.
std::expected<std::vector<std::string>, std::string> merged_item_columns(Connection& db) {
  auto statement = db.prepare("SELECT name FROM pragma_table_info('media_items', 'main')");
  if (!statement) return std::unexpected("Failed to read media schema: " + statement.error().message);
  std::vector<std::string> columns;
  for (;;) {
    auto row = statement->step();
    // The end of the rows and a failed step both finish the list, so the error result stands for a
    // failed prepare.
    if (!row || !*row) return columns;
    if (auto name = statement->text(0)) columns.push_back(std::move(*name));
  }
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::expected<void, std::string> merge_attached_media(Connection& db) {
  analyze_main(db);
  auto shared_items = common_merge_columns(db, "media_items");
  if (!shared_items) return std::unexpected(std::move(shared_items.error()));
  auto own_items = merged_item_columns(db);
  if (!own_items) return std::unexpected(std::move(own_items.error()));
  // The two lists run in step: the value at each position of `item_values` fills the column at the
  // same position of `item_columns`.
  std::string item_columns = column_list(*shared_items);
  std::string item_values = column_list(*shared_items, "old.");
  for (const auto& derived : kDerivedColumns) {
    // A column both stores have is copied, not derived, and one the merged store lacks cannot be
    // written.
    if (contains(*shared_items, derived.name) || !contains(*own_items, derived.name)) continue;
    for (auto* list : {&item_columns, &item_values})
      if (!list->empty()) *list += ", ";
    item_columns += sqlite::quote_identifier(derived.name);
    item_values += derived.value;
  }
  auto shared_associations = common_merge_columns(db, "media_associations");
  if (!shared_associations) return std::unexpected(std::move(shared_associations.error()));

  // The order matters: the recount has to see the associations just added. It covers each item of
  // the merged store, not just the added ones, so a stored count of 5 with no association behind
  // it becomes 0.
  const std::string statements[] = {
      fmt::format("INSERT INTO main.media_items({}) SELECT {} FROM previous_store.media_items AS old "
                  "WHERE NOT EXISTS (SELECT 1 FROM main.media_items AS current WHERE current.media_id = old.media_id)",
                  item_columns, item_values),
      fmt::format("INSERT INTO main.media_associations({}) SELECT {} FROM previous_store.media_associations AS old "
                  "WHERE NOT EXISTS (SELECT 1 FROM main.media_associations AS current WHERE current.id = old.id)",
                  column_list(*shared_associations), column_list(*shared_associations, "old.")),
      "UPDATE main.media_items SET association_count = (SELECT COUNT(*) FROM main.media_associations assoc "
      "WHERE assoc.media_id = main.media_items.media_id)",
  };
  // One transaction, so a failing recount also takes back the rows inserted before it.
  if (auto merged = run_in_write_transaction(db, statements); !merged)
    return std::unexpected("Failed to merge media stores: " + merged.error().message);
  return {};
}

// Runs after the items are committed; the merged copy keeps its own hash of
// an item both stores hashed.
std::expected<void, std::string> carry_media_hashes(Connection& db) {
  // Without hashes in the earlier store nothing is created, and a merged store that had no hash
  // table stays without one.
  if (!media_hashes_table_exists(db, kPreviousStore)) return {};
  // The table must exist before the INSERT, as the newer store may never have had one. These
  // statements run outside a transaction, so a failure here leaves the merged items in place.
  const std::string statements[] = {
      // Unqualified, the table is made in the merged store (main).
      std::string(kCreateMediaHashesTable),
      "INSERT OR IGNORE INTO main.media_hashes(media_id, status, md5, sha1, sha256, size_bytes, hashed_from, "
      "hashed_at, detail) SELECT media_id, status, md5, sha1, sha256, size_bytes, hashed_from, hashed_at, detail "
      "FROM previous_store.media_hashes",
  };
  if (auto carried = run_each(db, statements); !carried)
    return std::unexpected("Failed to carry media hashes into the merge: " + carried.error().message);
  return {};
}

}  // namespace

bool media_hashes_table_exists(Connection& db, std::string_view schema) {
  return table_exists_in_schema(db, schema, "media_hashes");
}

MergeReply merge_media_stores(const std::string& existing_path, const std::string& incoming_path) {
  auto target = open_merge_target(existing_path, incoming_path, kMediaTexts, /*copy=*/true);
  if (!target) return std::unexpected(std::move(target.error()));
  Connection& db = target->db;
  // Nothing is attached when both paths lead to the same store; it is then just counted, with no
  // recount and no change.
  if (target->attached) {
    if (auto merged = merge_attached_media(db); !merged) return std::unexpected(std::move(merged.error()));
    if (auto carried = carry_media_hashes(db); !carried) return std::unexpected(std::move(carried.error()));
    detach_previous_store(db);
  }
  // Counts all items of the result, not the added ones: two newer items and one added make 3.
  auto count = db.query_int64("SELECT COUNT(*) FROM media_items");
  if (!count) return std::unexpected("Failed to count merged media: " + count.error().message);
  return json_text(json{{"count", *count}, {"path", target->path}});
}

}  // namespace zarvo::stores
