/*
 * Has eight threads draw numbers from unique_now_ns at once, then looks for order within each
 * thread and repeats across all.
 */
#include "cellular/tower_dump/clock_names.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo::tower_dump {
namespace {

TEST(ClockNames, NoTwoCallsGetTheSameNumberWhateverTheClockSays) {
  // Far more calls than a coarse clock has ticks in the time they take.
  constexpr int kThreads = 8, kEach = 5000;
  // Sized before the threads start, so each appends to its own vector.
  std::vector<std::vector<std::uint64_t>> given(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&given, t] {
      for (int i = 0; i < kEach; ++i) given[t].push_back(unique_now_ns());
    });
  for (auto& thread : threads) thread.join();
  std::vector<std::uint64_t> all;
  for (const auto& one : given) {
    // is_sorted accepts equal neighbours; repeats are caught after the merge below.
    EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
    all.insert(all.end(), one.begin(), one.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
}  // namespace zarvo::tower_dump
