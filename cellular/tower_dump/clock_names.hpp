#pragma once
// The number that names a new store and a request file: the current time in
// whole nanoseconds since 1970 (0 for a clock set before then), and never a
// number this process gave out before. Two names asked for within one tick
// of a coarse clock then still differ.
#include <cstdint>

namespace zarvo::tower_dump {

std::uint64_t unique_now_ns();

}  // namespace zarvo::tower_dump
