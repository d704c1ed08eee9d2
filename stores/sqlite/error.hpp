#pragma once
// What a failed SQLite call reports: its extended result code and its text.
#include <expected>
#include <string>

#include <sqlite3.h>

namespace zarvo::stores::sqlite {

struct Error {
  int code = SQLITE_ERROR;  // extended result code
  std::string message;      // SQLite's own text, or the wrapper's for its own checks
};

// The text of a query that had to give a row and gave none.
inline constexpr const char* kNoRowText = "the query returned no row";

template <class T = void>
using Result = std::expected<T, Error>;

}  // namespace zarvo::stores::sqlite
