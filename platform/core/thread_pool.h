#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/core/event_loop.h"

namespace platform::core {

// An elastic pool of worker threads shared by every concurrent queue. A task never waits for a
// busy worker: when none is idle a new thread starts, so a block that waits (on a semaphore, on
// the network) cannot starve the others. Idle workers end after a while.
class ThreadPool {
 public:
  ThreadPool() = default;
  ~ThreadPool();  // lets the queued tasks finish, then waits for every worker
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(Task task);
  static ThreadPool& shared();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable task_ready_;
  std::condition_variable all_done_;
  std::deque<Task> tasks_;
  int workers_ = 0;
  int idle_ = 0;
  bool stopping_ = false;
};

}  // namespace platform::core
