#include "shell/dispatch/background_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zarvo::shell {
namespace {

TEST(BackgroundWork, TheWaitEndsWithTheLastCopyOfTheLastHold) {
  wait_for_background_work();  // nothing held: returns at once

  BackgroundHold first = hold_background_work();
  BackgroundHold copy = first;
  BackgroundHold second = hold_background_work();
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    wait_for_background_work();
    waited = true;
  });
  for (BackgroundHold* hold : {&first, &second}) {
    hold->reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(waited);
  }
  copy.reset();
  waiter.join();
  EXPECT_TRUE(waited);
}

}  // namespace
}  // namespace zarvo::shell
