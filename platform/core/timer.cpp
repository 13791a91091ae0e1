/*
 * Wraps a main-loop timer id as a move-only handle in which id 0 means none. The handle cancels
 * its timer when it is invalidated, overwritten or destroyed.
 */
#include "platform/core/timer.h"

#include <utility>

namespace platform::core {

Timer Timer::schedule(Duration interval, bool repeats, Task task, TimerMode mode) {
  auto& loop = EventLoop::main();
  return Timer(repeats ? loop.post_repeating(interval, std::move(task), mode)
                       : loop.post_after(interval, std::move(task), mode));
}

Timer::Timer(Timer&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    invalidate();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Timer::~Timer() {
  invalidate();
}

void Timer::invalidate() {
  // A handle that outlives the main loop just forgets its id.
  if (id_ != 0 && EventLoop::has_main()) EventLoop::main().cancel(id_);
  id_ = 0;
}

}  // namespace platform::core
