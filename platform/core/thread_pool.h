#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/event_loop.h"

namespace platform::core {

// An elastic pool of worker threads shared by every concurrent queue. A task never waits for a
// busy worker: when none is idle a new thread starts, so a block that waits (on a semaphore, on
// the network) cannot starve the others. Idle workers end after a while. Every thread is joined,
// so none is still winding down (running thread-local clean-ups) when the pool is gone.
class ThreadPool {
 public:
  ThreadPool() = default;
  ~ThreadPool();  // lets the queued tasks finish, then joins every worker
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(Task task);
  static ThreadPool& shared();

 private:
  void work();
  // Joins the workers that ended for lack of work. Called with the lock held.
  std::vector<std::thread> take_finished_workers();

  std::mutex mutex_;
  std::condition_variable task_ready_;
  std::deque<Task> tasks_;
  std::map<std::thread::id, std::thread> workers_;
  std::vector<std::thread::id> finished_;
  int idle_ = 0;
  bool stopping_ = false;
};

}  // namespace platform::core
