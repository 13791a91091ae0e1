#pragma once

#include <memory>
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
  // concurrent queue, the block runs on the calling thread. Without a main loop, or when the loop
  // goes away before running it, a block for the main queue is dropped and sync returns.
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

}  // namespace platform::core
