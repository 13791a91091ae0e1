#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace platform::core {

// A counting semaphore, as the pipeline uses it to admit a fixed number of workers at a time.
class Semaphore {
 public:
  explicit Semaphore(std::ptrdiff_t count);
  void wait();
  // False when the time ran out before a unit was free.
  bool wait_for(std::chrono::milliseconds timeout);
  void signal();

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  std::ptrdiff_t count_;
};

}  // namespace platform::core
