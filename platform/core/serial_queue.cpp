/*
 * Serialises tasks on top of a ConcurrentQueue: tasks go into a shared deque, and one drain job at
 * a time, marked by the draining flag, runs them in order. sync() waits on a promise unless it is
 * already on the queue.
 */
#include "platform/core/serial_queue.h"

#include <future>
#include <utility>

namespace platform::core {

SerialQueue::SerialQueue(std::string label)
    : pool_queue_(std::move(label)), state_(std::make_shared<State>()) {}

// Blocks already queued still run: they hold the queue's state, not the queue.
SerialQueue::~SerialQueue() = default;

void SerialQueue::async(Task task) {
  bool start_worker = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    // Only the call that turns draining from false to true starts a drain; the others just append.
    start_worker = !std::exchange(state_->draining, true);
  }
  if (start_worker) pool_queue_.async([state = state_] { drain(state); });
}

void SerialQueue::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    Task task;
    {
      std::lock_guard lock(state->mutex);
      if (state->tasks.empty()) {
        // Cleared under the same lock that saw the deque empty, so a concurrent async() either
        // lands before this or starts a new drain.
        state->draining = false;
        return;
      }
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    task();
  }
}

void SerialQueue::sync(const Task& task) {
  if (is_current()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  async([&task, &done] {
    task();
    done.set_value();
  });
  finished.wait();
}

bool SerialQueue::is_current() const {
  return pool_queue_.is_current();
}

}  // namespace platform::core
