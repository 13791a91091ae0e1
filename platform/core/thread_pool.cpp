#include "platform/core/thread_pool.h"

#include <thread>

namespace platform::core {

namespace {
constexpr auto kIdleLifetime = std::chrono::seconds(10);
}

ThreadPool& ThreadPool::shared() {
  static ThreadPool pool;
  return pool;
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  task_ready_.notify_all();
  all_done_.wait(lock, [this] { return workers_ == 0; });
}

void ThreadPool::submit(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (idle_ > static_cast<int>(tasks_.size()) - 1) {
    task_ready_.notify_one();
    return;
  }
  ++workers_;
  std::thread([this] { work(); }).detach();
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (tasks_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = task_ready_.wait_for(lock, kIdleLifetime,
                                       [this] { return !tasks_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // whatever the task captured goes before the worker counts as idle
    lock.lock();
  }
  --workers_;
  if (workers_ == 0) all_done_.notify_all();
}

}  // namespace platform::core
