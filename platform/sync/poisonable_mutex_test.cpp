/*
 * Checks when a mutex becomes poisoned, and how a timed wait for it ends, by being called off or
 * by getting the lock.
 */
#include "platform/sync/poisonable_mutex.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace zarvo::sync {
namespace {

TEST(PoisonableMutex, AHolderLeavingByAnExceptionPoisonsIt) {
  PoisonableMutex mutex;
  {
    auto guard = mutex.lock();
    ASSERT_TRUE(guard);
  }
  {
    auto guard = mutex.lock();
    EXPECT_TRUE(guard) << "a normal release leaves it usable";
  }
  // The guard is destroyed during unwinding, with one more exception in flight than when it was
  // made, which sets the mark.
  try {
    auto guard = mutex.lock();
    ASSERT_TRUE(guard);
    throw std::runtime_error("failed while holding it");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.lock());
  EXPECT_FALSE(mutex.lock()) << "for good";
}

TEST(PoisonableMutex, AnExceptionCaughtInsideDoesNotPoison) {
  PoisonableMutex mutex;
  {
    // The guard outlives the inner try block, so the exception count is back to its starting value
    // when it unlocks.
    auto guard = mutex.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_TRUE(mutex.lock());
}

TEST(PoisonableMutex, AWaitThatIsCalledOffGivesUpWhileTheMutexIsHeld) {
  using namespace std::chrono_literals;
  PoisonableMutex mutex;
  std::atomic<bool> locked = false, release = false;
  // Another thread must hold the mutex, since a thread may not lock a std::timed_mutex it already
  // owns.
  std::thread holder([&] {
    auto held = mutex.lock();
    locked = true;
    while (!release) std::this_thread::yield();
  });
  while (!locked) std::this_thread::yield();
  int asked = 0;
  EXPECT_FALSE(mutex.lock_while([&] { return ++asked < 3; }, 1ms));
  // The answers are true, true, false, so the third one ends the wait.
  EXPECT_EQ(asked, 3);

  // Released while it waits, it is taken without giving up.
  auto taken = mutex.lock_while(
      [&] {
        release = true;
        return true;
      },
      1ms);
  holder.join();
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace zarvo::sync
