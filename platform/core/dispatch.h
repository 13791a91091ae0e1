#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/event_loop.h"

namespace platform::core {

// A place to run blocks: the main queue (the main event loop), the global concurrent queue, or a
// labelled concurrent queue whose blocks run on the shared thread pool.
class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;

  // Never runs the block inline. Blocks for the main queue are dropped while no main loop exists.
  virtual void async(Task task) = 0;
  // Runs the block and returns once it has run. On the main queue from the main thread, and on a
  // concurrent queue, the block runs on the calling thread.
  virtual void sync(const Task& task) = 0;
  // True while the calling thread runs a block of this queue (the main thread for the main queue).
  virtual bool is_current() const = 0;
  virtual const std::string& label() const = 0;

  static DispatchQueue& main();
  static DispatchQueue& global();
  // The label of the queue whose block the calling thread runs ("main" on the main thread), or
  // empty outside any queue.
  static std::string current_label();
};

// The main queue: blocks go to the main event loop.
class MainQueue final : public DispatchQueue {
 public:
  void async(Task task) override;
  void sync(const Task& task) override;
  bool is_current() const override;
  const std::string& label() const override;
};

// A concurrent queue: blocks run in parallel on the shared, elastic thread pool, each with the
// queue's label as the current queue.
class ConcurrentQueue final : public DispatchQueue {
 public:
  explicit ConcurrentQueue(std::string label);
  void async(Task task) override;
  void sync(const Task& task) override;
  bool is_current() const override;
  const std::string& label() const override { return *label_; }

 private:
  std::shared_ptr<const std::string> label_;
};

// Runs the block on the main queue at once when already on the main thread, else asynchronously.
void on_main_queue(Task task);

// Runs the block on the main loop after the delay. Returns the timer so it can be cancelled.
TimerId after(Duration delay, Task task, TimerMode mode = TimerMode::default_mode);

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

// A timer on the main loop that is cancelled when this handle goes away.
class Timer {
 public:
  Timer() = default;
  static Timer schedule(Duration interval, bool repeats, Task task,
                        TimerMode mode = TimerMode::default_mode);
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  void invalidate();
  bool is_valid() const { return id_ != 0; }

 private:
  explicit Timer(TimerId id) : id_(id) {}
  TimerId id_ = 0;
};

}  // namespace platform::core
