#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/dispatch.h"

namespace platform::core {

// A labelled serial queue: blocks run one after another, in the order they were queued, on the
// shared thread pool (one worker at a time).
class SerialQueue final : public DispatchQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue() override;

  void async(Task task) override;
  // From a block of this queue the block runs inline; otherwise it waits its turn.
  void sync(const Task& task) override;
  bool is_current() const override;
  const std::string& label() const override { return pool_queue_.label(); }

 private:
  struct State {
    std::mutex mutex;
    std::deque<Task> tasks;
    bool draining = false;
  };
  static void drain(const std::shared_ptr<State>& state);

  ConcurrentQueue pool_queue_;
  std::shared_ptr<State> state_;
};

}  // namespace platform::core
