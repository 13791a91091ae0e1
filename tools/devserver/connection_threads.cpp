/*
 * Runs queued jobs in order on threads started only on demand, up to a cap. Workers count
 * themselves idle while waiting for a job. Shutdown wakes every worker and joins it.
 */
#include "tools/devserver/connection_threads.h"

#include <algorithm>

namespace quorbly::devserver {

// At least one thread is allowed even when most is 0.
ConnectionThreads::ConnectionThreads(size_t most) : most_(std::max<size_t>(1, most)) {}

ConnectionThreads::~ConnectionThreads() {
  shutdown();
}

void ConnectionThreads::enqueue(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // A new thread starts only when more jobs wait than there are idle threads; otherwise one idle
  // worker is woken.
  if (jobs_.size() > idle_ && threads_.size() < most_) {
    threads_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
}

void ConnectionThreads::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The threads are moved out under the lock, so joining happens without holding the mutex the
    // workers need.
    threads = std::move(threads_);
  }
  wake_.notify_all();
  for (auto& thread : threads)
    thread.join();
}

void ConnectionThreads::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      // The queue can be empty here only when stopping. While jobs remain, a worker keeps running
      // them, even during shutdown.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs outside the lock.
    job();
  }
}

}  // namespace quorbly::devserver
