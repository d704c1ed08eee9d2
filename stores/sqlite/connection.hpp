#pragma once
// One connection to an SQLite database. Every connection waits up to 5,000 ms
// on a locked database (set_busy_timeout changes that) and reports extended
// result codes. Nothing here throws:
// failures come back as Error.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "stores/sqlite/error.hpp"
#include "stores/sqlite/statement.hpp"

namespace zarvo::stores::sqlite {

// Open flags, or-ed together. URI file names are switched off for the whole
// process, so a path is only read as a URI when its opener passes kUri.
inline constexpr int kReadOnly = SQLITE_OPEN_READONLY;
inline constexpr int kReadWrite = SQLITE_OPEN_READWRITE;
inline constexpr int kCreate = SQLITE_OPEN_CREATE;
inline constexpr int kUri = SQLITE_OPEN_URI;
inline constexpr int kNoMutex = SQLITE_OPEN_NOMUTEX;

inline constexpr int kBusyTimeoutMs = 5000;

// The arguments and the result of one call of a scalar SQL function.
class FunctionCall {
 public:
  FunctionCall(sqlite3_context* context, int argc, sqlite3_value** argv)
      : context_(context), argc_(argc), argv_(argv) {}

  int arg_count() const { return argc_; }
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int arg_type(int i) const { return sqlite3_value_type(argv_[i]); }
  std::int64_t arg_int64(int i) const { return sqlite3_value_int64(argv_[i]); }
  double arg_double(int i) const { return sqlite3_value_double(argv_[i]); }
  // The value as text (numbers converted, NULL empty).
  std::string_view arg_text(int i) const;
  // The value's bytes as SQLite holds them for a text or blob value.
  std::span<const std::uint8_t> arg_bytes(int i) const;

  void result_null() { sqlite3_result_null(context_); }
  void result_int64(std::int64_t v) { sqlite3_result_int64(context_, v); }
  void result_double(double v) { sqlite3_result_double(context_, v); }
  void result_text(std::string_view v);
  void result_blob(std::span<const std::uint8_t> v);
  // Fails the statement that called the function with this text.
  void result_error(std::string_view message);
  // Fails the statement with SQLite's own "string or blob too big".
  void result_error_toobig() { sqlite3_result_error_toobig(context_); }
  // The longest text or blob, in bytes, that the calling connection allows.
  std::int64_t length_limit() const {
    return sqlite3_limit(sqlite3_context_db_handle(context_), SQLITE_LIMIT_LENGTH, -1);
  }

  // What an earlier row left with argument `i` through keep_aux, for as long
  // as SQLite holds that argument constant (a bound value or a literal), so
  // work done on it once serves every row; null when nothing is kept.
  template <class T>
  const T* aux(int i) const {
    return static_cast<const T*>(sqlite3_get_auxdata(context_, i));
  }
  // Hands `value` over to be kept with argument `i`. SQLite may release it at
  // once, so the caller must not touch it after this call.
  template <class T>
  void keep_aux(int i, std::unique_ptr<T> value) {
    sqlite3_set_auxdata(context_, i, value.release(), [](void* p) { delete static_cast<T*>(p); });
  }

 private:
  sqlite3_context* context_;
  int argc_;
  sqlite3_value** argv_;
};

using ScalarFunction = std::function<void(FunctionCall&)>;

class Connection {
 public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens `path` exactly as given (a path holding a NUL character cannot be
  // handed to SQLite and fails). A failed open leaves no handle behind.
  // Every connection offers zarvo_utf8_lossy(value): a text read with its
  // bytes that are not UTF-8 replaced by U+FFFD, any other value unchanged.
  static Result<Connection> open(const std::string& path, int flags);

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  void close();

  // Wraps a handle that someone else opened and closes (the one SQLite hands
  // a loadable extension); give it back with release() before this goes.
  static Connection adopt(sqlite3* db) { return Connection(db); }
  sqlite3* release() { return std::exchange(db_, nullptr); }

  // Makes the statement running on the connection, if any, fail with
  // SQLITE_INTERRUPT. Safe from any thread while the connection stays open:
  // for stopping a long statement on request, where InterruptWhen would ask
  // on every step of it.
  void interrupt() const { sqlite3_interrupt(db_); }

  // Runs one or more statements without parameters. Only for fixed SQL: text
  // that carries a name read from a file goes through run().
  Result<> execute(std::string_view sql);
  // Prepares exactly one statement without parameters (see prepare) and
  // steps it to its end.
  Result<> run(std::string_view sql);
  // Prepares exactly one statement; text after it other than blanks and ";"
  // is refused.
  Result<Statement> prepare(std::string_view sql);
  // The first column of the first row of a statement without parameters, as
  // an integer; a statement that gives no row fails.
  Result<std::int64_t> query_int64(std::string_view sql);

  // Attaches the database file at `path` under the schema name. The path is
  // bound as a value, never written into the SQL text; one holding a NUL
  // character is refused, as SQLite would cut it there.
  Result<> attach(const std::string& path, std::string_view schema);
  Result<> detach(std::string_view schema);

  // How long a statement waits on a locked database before it fails with
  // SQLite's busy error; 0 fails at once.
  Result<> set_busy_timeout(int milliseconds);

  // False while a transaction is open.
  bool autocommit() const { return sqlite3_get_autocommit(db_) != 0; }
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

  // Registers a scalar function for UTF-8 text; `flags` may add
  // SQLITE_DETERMINISTIC, SQLITE_INNOCUOUS or SQLITE_DIRECTONLY. An exception
  // that escapes `fn` becomes the calling statement's error.
  Result<> create_scalar_function(const std::string& name, int arg_count, ScalarFunction fn, int flags);

  // The connection's current error.
  Error last_error() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// While it lives, a long statement on the connection asks `stop` every 1,000
// virtual machine steps and ends with SQLITE_INTERRUPT once it answers true;
// an interrupted write leaves its transaction to be rolled back. One per
// connection at a time, as SQLite keeps one such handler.
class InterruptWhen {
 public:
  InterruptWhen(Connection& db, std::function<bool()> stop);
  ~InterruptWhen();
  InterruptWhen(const InterruptWhen&) = delete;
  InterruptWhen& operator=(const InterruptWhen&) = delete;

 private:
  sqlite3* db_;
  std::function<bool()> stop_;
};

// The name as an SQL identifier: in double quotes with inner quotes doubled,
// so that a name read from a store can only ever name a table or column.
std::string quote_identifier(std::string_view name);

// Copies every page of `source`'s main database over `destination`'s main
// database with the backup API, waiting out locks for up to the busy timeout.
Result<> backup(Connection& source, Connection& destination);

}  // namespace zarvo::stores::sqlite
