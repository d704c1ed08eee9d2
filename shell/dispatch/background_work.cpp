#include "shell/dispatch/background_work.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace zarvo::shell {

namespace {

struct Holds {
  std::mutex mutex;
  std::condition_variable released;
  std::size_t count = 0;
};

// Never destroyed: a detached job may let go of its hold during exit.
Holds& holds() {
  static auto* shared = new Holds;
  return *shared;
}

}  // namespace

BackgroundHold hold_background_work() {
  Holds& shared = holds();
  {
    std::lock_guard lock(shared.mutex);
    ++shared.count;
  }
  return BackgroundHold(static_cast<void*>(&shared), [](void* held) {
    auto& shared = *static_cast<Holds*>(held);
    {
      std::lock_guard lock(shared.mutex);
      --shared.count;
    }
    shared.released.notify_all();
  });
}

void wait_for_background_work() {
  Holds& shared = holds();
  std::unique_lock lock(shared.mutex);
  shared.released.wait(lock, [&] { return shared.count == 0; });
}

}  // namespace zarvo::shell
