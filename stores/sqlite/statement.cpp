#include "stores/sqlite/statement.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace zarvo::stores::sqlite {

namespace {
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "null";
  }
}
}  // namespace

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Error Statement::error_for(int code) const { return Error{code, sqlite3_errmsg(db_)}; }

Error type_mismatch(int i, std::string_view name, int type, const char* wanted) {
  return Error{SQLITE_MISMATCH, fmt::format("column {} ({}) holds {}, not {}", i, name, type_name(type), wanted)};
}

Error Statement::mismatch(int i, const char* wanted) const {
  return type_mismatch(i, column_name(i), column_type(i), wanted);
}

Result<> Statement::bind(int index, const Value& value) {
  const int rc = std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>)
          return sqlite3_bind_null(stmt_, index);
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return sqlite3_bind_int64(stmt_, index, v);
        else if constexpr (std::is_same_v<T, double>)
          return sqlite3_bind_double(stmt_, index, v);
        else  // a null pointer of length 0 would bind NULL
          return sqlite3_bind_text64(stmt_, index, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      },
      value);
  if (rc != SQLITE_OK) return std::unexpected(error_for(rc));
  return {};
}

Result<> Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  static const std::uint8_t kEmpty = 0;
  const int rc =
      sqlite3_bind_blob64(stmt_, index, bytes.data() ? bytes.data() : &kEmpty, bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return std::unexpected(error_for(rc));
  return {};
}

Result<> Statement::bind_values(std::span<const Value> values) {
  if (static_cast<int>(values.size()) != parameter_count())
    return std::unexpected(Error{SQLITE_RANGE, fmt::format("the statement takes {} parameters, {} were given",
                                                           parameter_count(), values.size())});
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (auto bound = bind(static_cast<int>(i) + 1, values[i]); !bound) return bound;
  }
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_for(rc));
}

Result<> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) {
      reset();
      return std::unexpected(std::move(row.error()));
    }
    if (!*row) break;
  }
  reset();
  return {};
}

Result<std::int64_t> Statement::single_int64() {
  auto row = step();
  if (!row || !*row) {
    reset();
    if (!row) return std::unexpected(std::move(row.error()));
    return std::unexpected(Error{SQLITE_DONE, kNoRowText});
  }
  const std::int64_t value = column_int64(0);
  reset();
  return value;
}

std::string Statement::column_name(int i) const {
  const char* name = sqlite3_column_name(stmt_, i);
  return name ? name : "";
}

std::string_view Statement::column_text(int i) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
}

std::span<const std::uint8_t> Statement::column_blob(int i) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
  if (!bytes) return {};
  return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
}

Result<std::string> Statement::text(int i) const {
  auto view = text_view(i);
  if (!view) return std::unexpected(std::move(view.error()));
  return std::string(*view);
}

Result<std::string_view> Statement::text_view(int i) const {
  if (column_type(i) != SQLITE_TEXT) return std::unexpected(mismatch(i, "text"));
  return column_text(i);
}

Result<std::string_view> Statement::utf8_text_view(int i) const {
  auto view = text_view(i);
  if (view && !text::is_valid_utf8(*view))
    return std::unexpected(
        Error{SQLITE_MISMATCH, fmt::format("column {} ({}) holds text that is not valid UTF-8", i, column_name(i))});
  return view;
}

Result<std::int64_t> Statement::integer(int i) const {
  if (column_type(i) != SQLITE_INTEGER) return std::unexpected(mismatch(i, "an integer"));
  return column_int64(i);
}

Result<double> Statement::number(int i) const {
  const int type = column_type(i);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return std::unexpected(mismatch(i, "a number"));
  return column_double(i);
}

}  // namespace zarvo::stores::sqlite
