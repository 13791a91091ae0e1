#include "platform/core/dispatch.h"

#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "platform/core/no_destructor.h"
#include "platform/core/thread_pool.h"

namespace platform::core {

namespace {

// Outlives the process's static objects, as the main queue does.
const std::string& main_label() {
  static NoDestructor<const std::string> label("main");
  return label.get();
}
thread_local const std::string* current_queue_label = nullptr;

// Marks the calling thread as running a block of the labelled queue for the scope's duration.
class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const std::string* label) : previous_(current_queue_label) {
    current_queue_label = label;
  }
  ~CurrentQueueScope() { current_queue_label = previous_; }

 private:
  const std::string* previous_;
};

// Lets a main-queue sync go on once its block has run, or once the block is dropped unrun (the
// main loop went away first, or there was none): the posted block owns it, so it is released
// whichever way the block ends and the caller never waits forever.
class SyncRelease {
 public:
  SyncRelease() = default;
  SyncRelease(const SyncRelease&) = delete;
  SyncRelease& operator=(const SyncRelease&) = delete;
  ~SyncRelease() { release(); }

  std::future<void> released() { return promise_.get_future(); }
  void release() {
    if (released_) return;
    released_ = true;
    promise_.set_value();
  }

 private:
  std::promise<void> promise_;
  bool released_ = false;
};

}  // namespace

// Never destroyed: a worker still finishing while the process exits may hand its result to the
// main queue, which then drops it for want of a main loop.
DispatchQueue& DispatchQueue::main() {
  static NoDestructor<MainQueue> queue;
  return queue.get();
}

DispatchQueue& DispatchQueue::global() {
  static ConcurrentQueue queue("global");
  return queue;
}

std::string DispatchQueue::current_label() {
  if (current_queue_label) return *current_queue_label;
  if (EventLoop::is_main_thread()) return main_label();
  return {};
}

// Without a main loop (the process is ending, or a test's loop is gone) a block for the main
// queue has nowhere to run: it is dropped rather than run on the wrong thread.
void MainQueue::async(Task task) {
  EventLoop::post_to_main(std::move(task));
}

// Likewise a block the main loop drops unrun, because it goes away first, lets the caller go on.
void MainQueue::sync(const Task& task) {
  if (is_current()) {
    task();
    return;
  }
  auto release = std::make_shared<SyncRelease>();
  auto released = release->released();
  const bool posted = EventLoop::post_to_main([&task, release = std::move(release)] {
    task();
    release->release();
  });
  if (posted) released.wait();
}

// The main thread counts as the main queue even while it runs a block of a concurrent queue
// inline, so a main-queue sync from there runs at once instead of waiting for itself.
bool MainQueue::is_current() const {
  return EventLoop::is_main_thread();
}

const std::string& MainQueue::label() const {
  return main_label();
}

ConcurrentQueue::ConcurrentQueue(std::string label)
    : label_(std::make_shared<const std::string>(std::move(label))) {}

void ConcurrentQueue::async(Task task) {
  ThreadPool::shared().submit([label = label_, task = std::move(task)] {
    CurrentQueueScope scope(label.get());
    task();
  });
}

void ConcurrentQueue::sync(const Task& task) {
  CurrentQueueScope scope(label_.get());
  task();
}

bool ConcurrentQueue::is_current() const {
  return current_queue_label == label_.get();
}

void on_main_queue(Task task) {
  auto& main = DispatchQueue::main();
  if (main.is_current()) {
    task();
  } else {
    main.async(std::move(task));
  }
}

TimerId after(Duration delay, Task task, TimerMode mode) {
  return EventLoop::main().post_after(delay, std::move(task), mode);
}

}  // namespace platform::core
