#include "stores/sqlite/connection.hpp"

#include <sys/stat.h>

#include <mutex>

#include "platform/text/utf8.hpp"
#include "stores/sqlite/statement.hpp"

namespace zarvo::stores::sqlite {

namespace {

// SQLite reads a path beginning with "file:" as a URI whenever the library
// was built to (Debian's is). Turned off before the first connection so that
// only the openers that ask for URIs get them. Its count of the memory it
// holds is off too: nothing here reads it or sets a heap limit, and keeping
// it takes one lock for the whole process on every allocation, which held
// threads reading stores side by side up to three times as long. This must
// run before SQLite is initialised; every connection of the program is
// opened here.
void configure_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_config(SQLITE_CONFIG_URI, 0);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_initialize();
  });
}

void call_scalar(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto* fn = static_cast<ScalarFunction*>(sqlite3_user_data(context));
  FunctionCall call(context, argc, argv);
  try {
    (*fn)(call);
  } catch (const std::exception& e) {
    call.result_error(e.what());
  } catch (...) {
    call.result_error("the SQL function failed");
  }
}

void destroy_scalar(void* fn) { delete static_cast<ScalarFunction*>(fn); }

// zarvo_utf8_lossy(value): a text with its bytes that are not UTF-8 replaced
// by U+FFFD, so that SQL compares stored text as the program shows it; any
// other value as it is.
void utf8_lossy_function(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_value(context, argv[0]);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const std::string_view stored(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  if (text::is_valid_utf8(stored)) return sqlite3_result_value(context, argv[0]);
  const std::string lossy = text::utf8_lossy(stored);
  sqlite3_result_text64(context, lossy.data(), lossy.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool is_lock_wait(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

// SQLite takes a null pointer of length 0 as NULL, not as an empty value.
const char* non_null(std::string_view text) { return text.data() ? text.data() : ""; }

// Something other than a regular file or a folder lies at the path, links
// followed: SQLite would wait forever to open a FIFO, and read a device
// without end. A folder SQLite refuses with its own texts; a path where
// nothing lies is left to SQLite, which may create the file.
bool names_other_than_a_file(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// What SQLite answers for a file it cannot open.
Error cannot_open() { return Error{SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN)}; }

}  // namespace

std::string_view FunctionCall::arg_text(int i) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv_[i]));
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_value_bytes(argv_[i]))};
}

std::span<const std::uint8_t> FunctionCall::arg_bytes(int i) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(argv_[i]));
  if (!bytes) return {};
  return {bytes, static_cast<std::size_t>(sqlite3_value_bytes(argv_[i]))};
}

void FunctionCall::result_text(std::string_view v) {
  sqlite3_result_text64(context_, non_null(v), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void FunctionCall::result_blob(std::span<const std::uint8_t> v) {
  static const std::uint8_t kEmpty = 0;
  sqlite3_result_blob64(context_, v.data() ? v.data() : &kEmpty, v.size(), SQLITE_TRANSIENT);
}

void FunctionCall::result_error(std::string_view message) {
  sqlite3_result_error(context_, non_null(message), static_cast<int>(message.size()));
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Result<Connection> Connection::open(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos)
    return std::unexpected(Error{SQLITE_MISUSE, "the path holds a NUL character"});
  if (names_other_than_a_file(path)) return std::unexpected(cannot_open());
  configure_library();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error error = db ? Error{sqlite3_extended_errcode(db), sqlite3_errmsg(db)} : Error{rc, sqlite3_errstr(rc)};
    sqlite3_close(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  Connection connection(db);
  if (sqlite3_create_function_v2(db, "zarvo_utf8_lossy", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                 nullptr, &utf8_lossy_function, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(connection.last_error());
  return connection;
}

void Connection::close() {
  // A statement still alive keeps the handle until it is finalised.
  if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

Error Connection::last_error() const { return Error{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)}; }

Result<> Connection::execute(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error error{sqlite3_extended_errcode(db_), message ? message : sqlite3_errstr(rc)};
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(last_error());
  Statement statement(stmt, db_);
  if (!stmt) return std::unexpected(Error{SQLITE_MISUSE, "the SQL text holds no statement"});
  for (const char* p = tail; p < sql.data() + sql.size(); ++p) {
    if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
      return std::unexpected(Error{SQLITE_MISUSE, "the SQL text holds more than one statement"});
  }
  return statement;
}

Result<> Connection::run(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return statement->run();
}

Result<> Connection::attach(const std::string& path, std::string_view schema) {
  if (path.find('\0') != std::string::npos)
    return std::unexpected(Error{SQLITE_MISUSE, "the path holds a NUL character"});
  if (names_other_than_a_file(path)) return std::unexpected(cannot_open());
  auto statement = prepare("ATTACH DATABASE ?1 AS " + quote_identifier(schema));
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all({std::string_view(path)}); !bound) return bound;
  return statement->run();
}

Result<> Connection::detach(std::string_view schema) { return run("DETACH DATABASE " + quote_identifier(schema)); }

Result<> Connection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

Result<std::int64_t> Connection::query_int64(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return statement->single_int64();
}

Result<> Connection::create_scalar_function(const std::string& name, int arg_count, ScalarFunction fn, int flags) {
  // SQLite owns the holder from here on and destroys it, also when the
  // registration fails.
  auto* holder = new ScalarFunction(std::move(fn));
  const int rc = sqlite3_create_function_v2(db_, name.c_str(), arg_count, SQLITE_UTF8 | flags, holder, &call_scalar,
                                            nullptr, nullptr, &destroy_scalar);
  if (rc != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

std::string quote_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

InterruptWhen::InterruptWhen(Connection& db, std::function<bool()> stop) : db_(db.handle()), stop_(std::move(stop)) {
  sqlite3_progress_handler(
      db_, 1000, [](void* self) { return static_cast<InterruptWhen*>(self)->stop_() ? 1 : 0; }, this);
}

InterruptWhen::~InterruptWhen() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

Result<> backup(Connection& source, Connection& destination) {
  sqlite3_backup* job = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
  if (!job) return std::unexpected(destination.last_error());
  int rc = SQLITE_OK;
  for (int waited = 0;;) {
    rc = sqlite3_backup_step(job, -1);
    if (rc == SQLITE_DONE || !is_lock_wait(rc) || waited >= kBusyTimeoutMs) break;
    sqlite3_sleep(10);
    waited += 10;
  }
  const int finished = sqlite3_backup_finish(job);
  if (rc == SQLITE_DONE) return {};
  // A step that ran out of waiting is not an error to the finish call.
  if (finished != SQLITE_OK) return std::unexpected(destination.last_error());
  return std::unexpected(Error{rc, sqlite3_errstr(rc)});
}

}  // namespace zarvo::stores::sqlite
