/*
 * Keeps sets of list ids as blobs and works on them from C++ and, once registered on a connection,
 * from SQL. The SQL bodies check their arguments first, copy a blob they mean to change into a
 * buffer held per thread, and hand the result back to SQLite. Setting a bit and uniting two sets
 * go through the same helpers C++ callers use. Those two may lengthen a set while clearing keeps
 * its length, so equal sets can differ in trailing zero bytes and emptiness is judged by content,
 * not size.
 */
#include "cellular/cell_site_db/bitsets.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace zarvo::cell_site_db {

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

void refuse_argument(sql::FunctionCall& call, int position) {
  // Positions count from 0, so "argument 1" in the message is the second argument.
  call.result_error(fmt::format("argument {} has the wrong type: {}", position, type_name(call.arg_type(position))));
}

// A blob argument: a BLOB, or NULL for the empty set.
bool is_set_argument(sql::FunctionCall& call, int position) {
  const int type = call.arg_type(position);
  if (type == SQLITE_BLOB || type == SQLITE_NULL) return true;
  refuse_argument(call, position);
  return false;
}

// The bit number: an INTEGER, a negative one taken as bit 0.
bool bit_argument(sql::FunctionCall& call, std::uint64_t& n) {
  if (call.arg_type(1) != SQLITE_INTEGER) {
    refuse_argument(call, 1);
    return false;
  }
  // Clamped before the cast: -5 cast directly would become a number near 2^64, which set_bit would
  // refuse as too big instead of setting bit 0.
  n = static_cast<std::uint64_t>(std::max<std::int64_t>(call.arg_int64(1), 0));
  return true;
}

// The argument's bytes in this thread's scratch buffer, which the next call
// reuses: an UPDATE over every place of a carrier then allocates nothing per
// row (the result is copied by SQLite).
Bytes& copy_of(sql::FunctionCall& call, int position) {
  // The reference is good until the next copy_of on this thread, so a function may hold one copy
  // at a time.
  thread_local Bytes scratch;
  const auto bytes = call.arg_bytes(position);
  scratch.assign(bytes.begin(), bytes.end());
  return scratch;
}

bool bit_is_set(std::span<const std::uint8_t> bits, std::uint64_t n) {
  const std::uint64_t i = n >> 3;
  // A byte past the end reads as clear. Bit 9 is byte 1 under mask 2, so the one-byte x'02'
  // answers false.
  return i < bits.size() && (bits[i] & (1u << (n & 7))) != 0;
}

void set_bit(sql::FunctionCall& call) {
  std::uint64_t n = 0;
  if (!is_set_argument(call, 0) || !bit_argument(call, n)) return;
  // A bit far past any list id would make a blob of n / 8 bytes: refused as
  // SQLite refuses any value above its length limit.
  const std::uint64_t i = n >> 3;
  // Byte i needs a blob of i + 1 bytes, hence >=: under a limit of 1000, bit 7999 (byte 999)
  // passes and bit 8000 is refused. This has to come before the copy is lengthened.
  if (i >= static_cast<std::uint64_t>(call.length_limit())) return call.result_error_toobig();
  Bytes& bits = copy_of(call, 0);
  set_list_bit(bits, n);
  call.result_blob(bits);
}

void clear_bit(sql::FunctionCall& call) {
  std::uint64_t n = 0;
  if (!is_set_argument(call, 0) || !bit_argument(call, n)) return;
  Bytes& bits = copy_of(call, 0);
  // A bit past the end is already clear, so the blob goes back unchanged instead of growing.
  if (const std::uint64_t i = n >> 3; i < bits.size()) bits[i] &= static_cast<std::uint8_t>(~(1u << (n & 7)));
  call.result_blob(bits);
}

void has_bit(sql::FunctionCall& call) {
  std::uint64_t n = 0;
  if (!is_set_argument(call, 0) || !bit_argument(call, n)) return;
  call.result_int64(bit_is_set(call.arg_bytes(0), n) ? 1 : 0);
}

void or_lists(sql::FunctionCall& call) {
  if (!is_set_argument(call, 0) || !is_set_argument(call, 1)) return;
  Bytes& bits = copy_of(call, 0);
  // The second set is read where it lies, so one scratch buffer is enough.
  set_bit_in_buffer(bits, call.arg_bytes(1));
  call.result_blob(bits);
}

void no_bits(sql::FunctionCall& call) {
  if (!is_set_argument(call, 0)) return;
  call.result_int64(has_any_bit(call.arg_bytes(0)) ? 0 : 1);
}

}  // namespace

Outcome<> register_bitset_functions(sql::Connection& db) {
  struct Function {
    const char* name;
    int arguments;
    void (*body)(sql::FunctionCall&);
  };
  static constexpr Function kFunctions[] = {
      {"set_bit", 2, set_bit},   {"clear_bit", 2, clear_bit}, {"has_bit", 2, has_bit},
      {"or_lists", 2, or_lists}, {"no_bits", 1, no_bits},
  };
  for (const auto& function : kFunctions) {
    // Deterministic lets SQLite reuse a result for the same arguments, which holds as the bodies
    // depend on nothing else. The first failure returns at once and leaves the functions before it
    // registered.
    if (auto made = db.create_scalar_function(function.name, function.arguments, function.body, SQLITE_DETERMINISTIC);
        !made)
      return std::unexpected(sql_error_text(made.error()));
  }
  return {};
}

std::vector<std::int64_t> bitset_list_ids(std::span<const std::uint8_t> bits) {
  std::vector<std::int64_t> ids;
  for (std::size_t byte = 0; byte < bits.size(); ++byte) {
    // Low bit first within each byte keeps the ids ascending: bytes 01 80 give 0 and 15.
    for (int bit = 0; bit < 8; ++bit)
      if (bits[byte] & (1u << bit)) ids.push_back(static_cast<std::int64_t>(byte * 8 + static_cast<std::size_t>(bit)));
  }
  return ids;
}

void set_list_bit(Bytes& bits, std::uint64_t n) {
  const std::uint64_t i = n >> 3;
  // New bytes are zero, so the lists in between stay clear: bit 20 on x'01' gives x'010010'.
  if (i >= bits.size()) bits.resize(i + 1, 0);
  bits[i] |= static_cast<std::uint8_t>(1u << (n & 7));
}

void set_bit_in_buffer(Bytes& buffer, std::span<const std::uint8_t> other) {
  if (other.empty()) return;
  if (buffer.size() < other.size()) buffer.resize(other.size(), 0);
  for (std::size_t i = 0; i < other.size(); ++i) buffer[i] |= other[i];
}

bool has_any_bit(std::span<const std::uint8_t> bits) {
  return std::any_of(bits.begin(), bits.end(), [](std::uint8_t b) { return b != 0; });
}

Bytes clear_removed_list_bits(std::span<const std::uint8_t> bits, const std::set<std::int64_t>& removed) {
  Bytes out(bits.begin(), bits.end());
  for (const std::int64_t id : removed) {
    // Negative ids count as bit 0, as in the SQL functions.
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(id, 0));
    if (const std::uint64_t i = n >> 3; i < out.size()) out[i] &= static_cast<std::uint8_t>(~(1u << (n & 7)));
  }
  return out;
}

Outcome<std::set<std::int64_t>> read_removed_lists(sql::Connection& db) {
  auto exists = cell_site_db_table_exists(db, "removed_lists");
  if (!exists) return std::unexpected(std::move(exists.error()));
  std::set<std::int64_t> removed;
  // Has to be settled before the SELECT, which cannot be prepared against a missing table.
  if (!*exists) return removed;
  auto statement = db.prepare("SELECT list_id FROM removed_lists");
  if (!statement) return std::unexpected(sql_error_text(statement.error()));
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(sql_error_text(row.error()));
    if (!*row) break;
    auto id = statement->integer(0);
    if (!id) return std::unexpected(sql_error_text(id.error()));
    removed.insert(*id);
  }
  return removed;
}

}  // namespace zarvo::cell_site_db
