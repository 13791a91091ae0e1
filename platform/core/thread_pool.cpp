/*
 * Keeps a task deque and a map of worker threads under one mutex. submit() wakes an idle worker
 * when there are at least as many idle workers as queued tasks, and otherwise starts a thread. A
 * worker that stays idle for kIdleLifetime records its id in finished_ and leaves, and the next
 * submit() joins it outside the lock.
 */
#include "platform/core/thread_pool.h"
#include "platform/core/thread_top.h"

namespace platform::core {

namespace {
constexpr auto kIdleLifetime = std::chrono::seconds(10);

void join_all(std::vector<std::thread>& threads) {
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}
}  // namespace

ThreadPool& ThreadPool::shared() {
  static ThreadPool pool;
  return pool;
}

ThreadPool::~ThreadPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [id, thread] : workers_)
      threads.push_back(std::move(thread));
    workers_.clear();
    finished_.clear();
  }
  task_ready_.notify_all();
  join_all(threads);
}

std::vector<std::thread> ThreadPool::take_finished_workers() {
  std::vector<std::thread> finished;
  for (auto id : finished_) {
    if (auto it = workers_.find(id); it != workers_.end()) {
      finished.push_back(std::move(it->second));
      workers_.erase(it);
    }
  }
  finished_.clear();
  return finished;
}

void ThreadPool::submit(Task task) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    finished = take_finished_workers();
    tasks_.push_back(std::move(task));
    // With 2 idle workers and 3 queued tasks, 2 < 3, so a thread starts; with 3 idle and 3 tasks,
    // one worker is woken.
    if (idle_ >= static_cast<int>(tasks_.size())) {
      task_ready_.notify_one();
    } else {
      std::thread worker([this] { run_thread_top("worker pool", [this] { work(); }); });
      auto id = worker.get_id();
      workers_.emplace(id, std::move(worker));
    }
  }
  join_all(finished);  // they have left work(): joining only waits for their last clean-up
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (tasks_.empty()) {
      // Stopping ends a worker only once the deque is empty, so tasks queued before destruction
      // still run.
      if (stopping_) return;
      ++idle_;
      bool woke = task_ready_.wait_for(lock, kIdleLifetime,
                                       [this] { return !tasks_.empty() || stopping_; });
      --idle_;
      if (!woke) {
        finished_.push_back(std::this_thread::get_id());
        return;
      }
      continue;
    }
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    run_thread_top("worker pool", task);
    task = nullptr;  // whatever the task captured goes before the worker counts as idle
    lock.lock();
  }
}

}  // namespace platform::core
