#pragma once
// List bit sets: which lists hold a place or a detail row. Bit n (the list
// with id n) lives in byte n / 8 under the mask 1 << (n % 8); the set is as
// long as its blob, and clearing bits never shortens it.
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "cellular/cell_site_db/database.hpp"

namespace zarvo::cell_site_db {

using Bytes = std::vector<std::uint8_t>;

// set_bit(blob, n), clear_bit(blob, n), has_bit(blob, n), or_lists(a, b) and
// no_bits(blob), registered in that order; the first failure ends it.
Outcome<> register_bitset_functions(sql::Connection& db);

// The numbers of the set bits, ascending.
std::vector<std::int64_t> bitset_list_ids(std::span<const std::uint8_t> bits);
// Sets the bit of list `n`, lengthening the set as needed.
void set_list_bit(Bytes& bits, std::uint64_t n);
// Makes `buffer` the union of itself and `other`, lengthening it as needed.
void set_bit_in_buffer(Bytes& buffer, std::span<const std::uint8_t> other);
// Whether any list's bit is set.
bool has_any_bit(std::span<const std::uint8_t> bits);
// A copy of the same length with the bits of the removed lists cleared.
Bytes clear_removed_list_bits(std::span<const std::uint8_t> bits, const std::set<std::int64_t>& removed);
// The ids in removed_lists; none when the table does not exist yet.
Outcome<std::set<std::int64_t>> read_removed_lists(sql::Connection& db);

}  // namespace zarvo::cell_site_db
