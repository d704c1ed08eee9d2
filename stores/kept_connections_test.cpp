#include "stores/kept_connections.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "stores/test_support.hpp"

namespace zarvo::stores {
namespace {

using testing::create_store;
using testing::exec;
using testing::fresh_dir;
using testing::open_store;
namespace fs = std::filesystem;

// Opens the store read-write as the readers do, counting the opens.
KeptConnections::Opener counted_open(const fs::path& path, int& opens) {
  return [path, &opens]() -> std::expected<sqlite::Connection, std::string> {
    ++opens;
    auto db = sqlite::Connection::open(path.string(), sqlite::kReadWrite);
    if (!db) return std::unexpected(db.error().message);
    return std::move(*db);
  };
}

std::int64_t record_count(sqlite::Connection& db) {
  return db.query_int64("SELECT count(*) FROM records").value_or(-1);
}

TEST(KeptConnections, AnUnchangedStoreIsReadThroughTheConnectionItLastLent) {
  const fs::path dir = fresh_dir("kept-same");
  const fs::path path = dir / "r.sqlite";
  create_store(path, "records");
  KeptConnections keeper;
  int opens = 0;
  sqlite3* first = nullptr;
  {
    auto db = keeper.take(path.string(), counted_open(path, opens));
    ASSERT_TRUE(db);
    first = db->handle();
    EXPECT_EQ(record_count(*db), 0);
    // A second reader while the first is out gets a connection of its own.
    auto other = keeper.take(path.string(), counted_open(path, opens));
    ASSERT_TRUE(other);
    EXPECT_NE(other->handle(), first);
  }
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(keeper.idle_count(), 2u);
  auto again = keeper.take(path.string(), counted_open(path, opens));
  ASSERT_TRUE(again);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(keeper.idle_count(), 1u);
}

// Each change is made while the connection waits; the next read must see the
// store as it now is. A store written in place may be read through the kept
// connection (SQLite drops its cached pages then); another file at the path,
// or none, needs a connection opened anew and the waiting one closed.
TEST(KeptConnections, AChangedMovedOrRemovedStoreIsOpenedAnew) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& path, const fs::path& dir)> change;
    std::int64_t rows_after;  // -1: the store is gone
    bool other_file;
  };
  const Case cases[] = {
      {"written by another connection",
       [](const fs::path& path, const fs::path&) {
         auto db = open_store(path);
         exec(db, "INSERT INTO records(payload) VALUES ('{}'), ('{}')");
       },
       2, false},
      {"replaced by another store",
       [](const fs::path& path, const fs::path& dir) {
         auto other = create_store(dir / "other.sqlite", "records");
         exec(other, "INSERT INTO records(payload) VALUES ('{}'), ('{}'), ('{}')");
         other.close();
         fs::rename(dir / "other.sqlite", path);
       },
       3, true},
      {"removed", [](const fs::path& path, const fs::path&) { fs::remove(path); }, -1, true},
  };
  for (const Case& c : cases) {
    const fs::path dir = fresh_dir("kept-changed");
    const fs::path path = dir / "r.sqlite";
    create_store(path, "records");
    KeptConnections keeper;
    int opens = 0;
    {
      auto db = keeper.take(path.string(), counted_open(path, opens));
      ASSERT_TRUE(db) << c.name;
      EXPECT_EQ(record_count(*db), 0) << c.name;
    }
    ASSERT_EQ(keeper.idle_count(), 1u) << c.name;
    c.change(path, dir);
    auto db = keeper.take(path.string(), counted_open(path, opens));
    EXPECT_EQ(keeper.idle_count(), 0u) << c.name;
    if (c.other_file) {
      EXPECT_EQ(opens, 2) << c.name;
    }
    if (c.rows_after < 0) {
      EXPECT_FALSE(db) << c.name;
    } else {
      ASSERT_TRUE(db) << c.name;
      EXPECT_EQ(record_count(*db), c.rows_after) << c.name;
    }
  }
}

TEST(KeptConnections, OnlyAConnectionLeftCleanAndUnchangedIsKept) {
  const fs::path dir = fresh_dir("kept-clean");
  const fs::path path = dir / "r.sqlite";
  create_store(path, "records");
  struct Case {
    const char* name;
    std::function<void(sqlite::Connection&)> use;
    bool kept;
  };
  const Case cases[] = {
      {"read only", [](sqlite::Connection& db) { record_count(db); }, true},
      {"left a transaction open", [](sqlite::Connection& db) { exec(db, "BEGIN"); }, false},
  };
  for (const Case& c : cases) {
    KeptConnections keeper;
    int opens = 0;
    {
      auto db = keeper.take(path.string(), counted_open(path, opens));
      ASSERT_TRUE(db) << c.name;
      c.use(*db);
    }
    EXPECT_EQ(keeper.idle_count(), c.kept ? 1u : 0u) << c.name;
  }
  // A statement still alive when the connection goes back.
  KeptConnections keeper;
  int opens = 0;
  std::optional<sqlite::Statement> statement;
  {
    auto db = keeper.take(path.string(), counted_open(path, opens));
    ASSERT_TRUE(db);
    auto prepared = db->prepare("SELECT count(*) FROM records");
    ASSERT_TRUE(prepared);
    statement.emplace(std::move(*prepared));
  }
  EXPECT_EQ(keeper.idle_count(), 0u);
}

TEST(KeptConnections, KeepsAFewAndClosesThoseOfARemovedFolder) {
  const fs::path dir = fresh_dir("kept-bound");
  KeptConnections keeper(2);
  int opens = 0;
  const fs::path a = dir / "case" / "a.sqlite", b = dir / "case" / "b.sqlite", c = dir / "cases" / "c.sqlite";
  for (const fs::path& path : {a, b, c}) {
    fs::create_directories(path.parent_path());
    create_store(path, "records");
    ASSERT_TRUE(keeper.take(path.string(), counted_open(path, opens)));
  }
  // The one handed back longest ago made room for the last.
  EXPECT_EQ(keeper.idle_count(), 2u);
  ASSERT_TRUE(keeper.take(a.string(), counted_open(a, opens)));
  EXPECT_EQ(opens, 4);
  // a went back, pushing b out: a and c wait. Removing "case" closes a only,
  // not c of the folder "cases" whose name begins the same.
  keeper.close_under(dir / "case");
  EXPECT_EQ(keeper.idle_count(), 1u);
  ASSERT_TRUE(keeper.take(c.string(), counted_open(c, opens)));
  EXPECT_EQ(opens, 4);
  keeper.close_under(c);
  EXPECT_EQ(keeper.idle_count(), 0u);
}

}  // namespace
}  // namespace zarvo::stores
