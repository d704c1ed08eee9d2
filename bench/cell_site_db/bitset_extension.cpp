// The cell-site database's bit-set SQL functions as an SQLite loadable
// extension, so that the sqlite3 shell a benchmark measures against runs the
// same statements with the same functions.
#include <sqlite3.h>

#include "cellular/cell_site_db/bitsets.hpp"

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char** error,
                                                                             const sqlite3_api_routines*) {
  // The shell owns the handle and links the same SQLite library as this
  // module, so the functions are registered through it directly.
  auto connection = zarvo::stores::sqlite::Connection::adopt(db);
  const auto registered = zarvo::cell_site_db::register_bitset_functions(connection);
  connection.release();
  if (registered) return SQLITE_OK;
  *error = sqlite3_mprintf("%s", registered.error().c_str());
  return SQLITE_ERROR;
}
