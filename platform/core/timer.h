#pragma once

#include "platform/core/event_loop.h"

namespace platform::core {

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
