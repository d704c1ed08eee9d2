#pragma once
// Open connections of the stores read last, kept between commands for the
// whole process: the next read of the same store then finds the schema read
// and the pages it passed in the connection's cache, where a connection
// opened anew reads both from the file again. SQLite itself drops the cached
// pages when another connection changed the file; a connection is found
// again only while its file and write-ahead log are the same files, unchanged
// since it was handed back, so a store put in another's place, moved or
// removed is opened anew and its old connection closed.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "stores/file_version.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::stores {

class KeptConnections;

// The store's stamp: its file and its "-wal" file as they stand.
struct StoreStamp {
  std::optional<FileVersion> file, log;
  bool operator==(const StoreStamp&) const = default;
};
StoreStamp store_stamp(const std::string& path);

// A connection on loan from the keeper, used as any connection by one thread
// at a time; it goes back to the keeper when it ends. It is kept only when it
// ends with no transaction open and no statement alive, and when the store's
// stamp is the one it was lent under: a store written through it, or by
// anyone while it was out, is closed, and the next read opens it anew.
class KeptConnection : public sqlite::Connection {
 public:
  KeptConnection(KeptConnection&&) noexcept = default;
  KeptConnection& operator=(KeptConnection&&) = delete;
  ~KeptConnection();

 private:
  friend class KeptConnections;
  KeptConnection(sqlite::Connection db, KeptConnections* keeper, std::string path, StoreStamp stamp)
      : sqlite::Connection(std::move(db)), keeper_(keeper), path_(std::move(path)), stamp_(std::move(stamp)) {}
  KeptConnections* keeper_;
  std::string path_;
  StoreStamp stamp_;
};

class KeptConnections {
 public:
  // At most `max_idle` connections wait between reads; the one waiting
  // longest is closed to make room.
  explicit KeptConnections(std::size_t max_idle = 8) : max_idle_(max_idle) {}

  using Opener = std::function<std::expected<sqlite::Connection, std::string>()>;
  // A waiting connection of the store at `path` when one is still fresh,
  // else the one `open` makes. Connections of stores that changed since they
  // were handed back are closed here.
  std::expected<KeptConnection, std::string> take(const std::string& path, const Opener& open);

  // Closes the waiting connections of the store at `path`, or of every store
  // inside the folder `path`, before it is removed or moved.
  void close_under(const std::filesystem::path& path);

  std::size_t idle_count();

 private:
  friend class KeptConnection;
  void give_back(const std::string& path, const StoreStamp& stamp, sqlite::Connection db);

  struct Idle {
    std::string path;
    StoreStamp stamp;
    sqlite::Connection db;
  };
  const std::size_t max_idle_;
  std::mutex mutex_;
  std::list<Idle> idle_;  // handed back longest ago first
};

// The process-wide keeper of the readers' connections.
KeptConnections& kept_connections();

}  // namespace zarvo::stores
