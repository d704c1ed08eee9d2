#include "stores/test_support.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo::stores::testing {

namespace {
const fs::path& root() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "zarvo-stores-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "cannot make the tests' folder %s: %s\n", pattern.c_str(), std::strerror(errno));
      std::abort();
    }
    return fs::path(pattern);
  }();
  return dir;
}

class RootCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root(), ec);
  }
};

[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new RootCleanup);
}  // namespace

fs::path fresh_dir(const std::string& name) {
  static int counter = 0;
  fs::path dir = root() / (name + "-" + std::to_string(counter++));
  fs::create_directories(dir);
  return dir;
}

std::string schema_sql(std::string_view kind) {
  const char* source = std::getenv("ZARVO_SOURCE_DIR");
  EXPECT_NE(source, nullptr) << "ZARVO_SOURCE_DIR is not set";
  if (!source) return {};
  const fs::path file = fs::path(source) / "backend" / "schema" / (std::string(kind) + ".sql");
  std::ifstream in(file);
  EXPECT_TRUE(in) << "cannot read " << file;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

sqlite::Connection open_store(const fs::path& path) {
  auto db = sqlite::Connection::open(path.string(), sqlite::kReadWrite | sqlite::kCreate);
  EXPECT_TRUE(db) << db.error().message;
  return db ? std::move(*db) : sqlite::Connection();
}

sqlite::Connection create_store(const fs::path& path, std::string_view kind) {
  sqlite::Connection db = open_store(path);
  exec(db, schema_sql(kind));
  return db;
}

void exec(sqlite::Connection& db, std::string_view sql) {
  auto done = db.execute(sql);
  EXPECT_TRUE(done) << done.error().message << "\n  in: " << sql;
}

std::string rows(sqlite::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement) << statement.error().message << "\n  in: " << sql;
  if (!statement) return {};
  std::string out;
  for (;;) {
    auto row = statement->step();
    EXPECT_TRUE(row) << row.error().message;
    if (!row || !*row) break;
    if (!out.empty()) out += "\n";
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i) out += "|";
      out += statement->column_is_null(i) ? "NULL" : std::string(statement->column_text(i));
    }
  }
  return out;
}

std::string dump_store(sqlite::Connection& db) {
  std::string out = rows(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  for (const std::string& table : [&] {
         std::vector<std::string> names;
         auto list = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
         while (list && list->step().value_or(false)) names.emplace_back(list->column_text(0));
         return names;
       }()) {
    out += "\n== " + table + "\n" + rows(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
  }
  return out;
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  if (const char* current = std::getenv("TZ")) saved_ = current;
  setenv("TZ", tz, 1);
}

ScopedTimeZone::~ScopedTimeZone() {
  if (saved_)
    setenv("TZ", saved_->c_str(), 1);
  else
    unsetenv("TZ");
}

}  // namespace zarvo::stores::testing
