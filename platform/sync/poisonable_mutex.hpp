#pragma once
// A mutex that remembers a holder leaving by an exception. Whatever that
// holder was doing may be half done, so every later lock is refused and the
// caller answers with its own error text instead of building on it.
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace zarvo::sync {

class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& owner) : owner_(&owner), exceptions_(std::uncaught_exceptions()) {}
    PoisonableMutex* owner_;
    int exceptions_;
  };

  // Waits for the mutex; nothing once a holder has left by an exception.
  std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this);
  }

  // Waits for the mutex, asking `keep_waiting()` every `interval` while it is
  // held; nothing once that answers false, or once a holder has left by an
  // exception.
  template <class KeepWaiting>
  std::optional<Guard> lock_while(KeepWaiting&& keep_waiting, std::chrono::milliseconds interval) {
    while (!mutex_.try_lock_for(interval))
      if (!keep_waiting()) return std::nullopt;
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this);
  }

 private:
  std::timed_mutex mutex_;
  bool poisoned_ = false;
};

}  // namespace zarvo::sync
