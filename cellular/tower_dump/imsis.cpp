/*
 * Steps one prepared statement to its end for each device and gathers the rows under the device's
 * name; any failure discards what was gathered.
 */
#include "cellular/tower_dump/imsis.hpp"

#include "cellular/tower_dump/store.hpp"

namespace zarvo::tower_dump {

std::expected<json, std::string> imsis_per_device(const std::string& store, const std::vector<std::string>& devices) {
  auto db = open_tower_dump_store(store);
  if (!db) return std::unexpected(std::move(db.error()));
  auto statement = db->prepare(kDeviceImsisSql);
  if (!statement) return std::unexpected(std::move(statement.error().message));

  json reply = json::object();
  for (const auto& device : devices) {
    // SQLite refuses a new binding on a stepped statement until it is reset.
    statement->reset();
    if (auto bound = statement->bind(1, device); !bound) return std::unexpected(std::move(bound.error().message));
    json imsis = json::array();
    for (;;) {
      auto row = statement->step();
      if (!row) return std::unexpected(std::move(row.error().message));
      if (!*row) break;
      if (auto imsi = statement->text(0)) imsis.push_back(std::move(*imsi));
    }
    // A device named twice is queried again and overwrites its own entry.
    if (!imsis.empty()) reply[device] = std::move(imsis);
  }
  return reply;
}

}  // namespace zarvo::tower_dump
