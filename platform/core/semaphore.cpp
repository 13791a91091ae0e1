/*
 * Counts free units under a mutex: waiters sleep on the condition variable until the count is
 * positive and then take one, and signal() adds one and wakes one waiter.
 */
#include "platform/core/semaphore.h"

namespace platform::core {

Semaphore::Semaphore(std::ptrdiff_t count) : count_(count) {}

void Semaphore::wait() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

bool Semaphore::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!available_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

void Semaphore::signal() {
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  available_.notify_one();
}

}  // namespace platform::core
