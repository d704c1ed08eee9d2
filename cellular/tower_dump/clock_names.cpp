/*
 * Turns the system clock into numbers that only rise within the process, by moving one shared
 * atomic on.
 */
#include "cellular/tower_dump/clock_names.hpp"

#include <atomic>
#include <chrono>

namespace zarvo::tower_dump {

namespace {
std::atomic<std::uint64_t> last_given{0};
}  // namespace

std::uint64_t unique_now_ns() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const std::uint64_t now = ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
  // max(now, last + 1), taken as one step against every other caller.
  std::uint64_t last = last_given.load();
  std::uint64_t next = 0;
  // A failed exchange reloads `last`, so `next` is worked out again: with now 100 and last 105 it
  // is 106.
  do {
    next = now > last ? now : last + 1;
  } while (!last_given.compare_exchange_weak(last, next));
  return next;
}

}  // namespace zarvo::tower_dump
