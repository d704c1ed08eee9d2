#pragma once
// A prepared statement: parameters are bound by position (from 1), columns of
// the current row are read by index (from 0).
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "stores/sqlite/error.hpp"

namespace zarvo::stores::sqlite {

class Connection;

// A page's OFFSET as SQLite takes it: no larger than the largest signed 64-bit
// integer, which already lies past the end of any table.
inline std::int64_t page_offset(std::uint64_t offset) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(offset, std::numeric_limits<std::int64_t>::max()));
}

// A parameter value; text is copied by SQLite when bound.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }
  Result<> bind(int index, const Value& value);
  Result<> bind_blob(int index, std::span<const std::uint8_t> bytes);
  // Binds the values to parameters 1, 2, ...; fails unless there are exactly
  // as many values as the statement has parameters.
  Result<> bind_values(std::span<const Value> values);
  Result<> bind_all(std::initializer_list<Value> values) { return bind_values({values.begin(), values.size()}); }

  // True when a row is ready to be read, false when the statement is done.
  Result<bool> step();
  // Steps until the statement is done (for statements that write), then
  // resets it so that it can run again with new bindings.
  Result<> run();
  // Makes the statement ready to run again; bindings are kept.
  void reset() { sqlite3_reset(stmt_); }
  // The first column of the next row as an integer; no row is a failure.
  Result<std::int64_t> single_int64();

  int column_count() const { return sqlite3_column_count(stmt_); }
  std::string column_name(int i) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int i) const { return sqlite3_column_type(stmt_, i); }
  bool column_is_null(int i) const { return column_type(i) == SQLITE_NULL; }
  // Loose readers: SQLite's own conversions apply (NULL reads as 0 or as the
  // empty text). The view lives until the next step, reset or read of the column.
  std::int64_t column_int64(int i) const { return sqlite3_column_int64(stmt_, i); }
  double column_double(int i) const { return sqlite3_column_double(stmt_, i); }
  std::string_view column_text(int i) const;
  std::span<const std::uint8_t> column_blob(int i) const;
  // Strict readers: the value must be stored as that type, otherwise the
  // read fails with a text naming the column and what it holds.
  Result<std::string> text(int i) const;
  // The same without a copy; the view lives as column_text's does.
  Result<std::string_view> text_view(int i) const;
  // A text that must also be valid UTF-8, where bytes of another encoding
  // cannot be passed on as they are.
  Result<std::string_view> utf8_text_view(int i) const;
  Result<std::int64_t> integer(int i) const;
  // A value stored as an integer or a real, read as a 64-bit float.
  Result<double> number(int i) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  Error error_for(int code) const;
  Error mismatch(int i, const char* wanted) const;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

// The error of reading column `i`, named `name`, which holds a value of
// SQLite type `type`, as `wanted` ("text", "an integer", ...).
Error type_mismatch(int i, std::string_view name, int type, const char* wanted);

}  // namespace zarvo::stores::sqlite
