#pragma once
// Media stores for the gallery readers' tests, made from the back end's own
// schema: as the back end writes them now, as older back ends wrote them
// (without the sort key, the link flag, the collection and the message
// index), or without NOT NULL so that a row can hold NULL.
#include <string>
#include <string_view>

#include "stores/test_support.hpp"

namespace zarvo::media::testing {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;

enum class StoreAge { current, older, loose };

inline stores::sqlite::Connection media_store(const fs::path& path, StoreAge age = StoreAge::current) {
  stores::sqlite::Connection db = stores::testing::open_store(path);
  std::string schema = stores::testing::schema_sql("media");
  if (age == StoreAge::loose) {
    for (std::size_t at; (at = schema.find(" NOT NULL")) != std::string::npos;) schema.erase(at, 9);
  }
  exec(db, schema);
  if (age == StoreAge::older)
    exec(db,
         "DROP INDEX media_items_sort_idx; ALTER TABLE media_items DROP COLUMN sort_date; "
         "ALTER TABLE media_items DROP COLUMN from_url; ALTER TABLE media_items DROP COLUMN collection; "
         "ALTER TABLE media_associations DROP COLUMN message_index");
  return db;
}

}  // namespace zarvo::media::testing
