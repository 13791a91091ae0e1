#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/core/event_loop.h"

namespace platform::core {

// A deterministic main loop for tests: time stands still until the test advances it.
// The thread that constructs it is the main thread. Installs itself as the main loop for its
// lifetime.
class TestEventLoop : public EventLoop {
 public:
  TestEventLoop();
  ~TestEventLoop() override;

  TimePoint now() const override;
  WallClock::time_point wall_now() const override;
  void set_wall_now(WallClock::time_point time);

  // Runs posted tasks and timers already due until nothing is left to do at the current time.
  void run_until_idle();
  // Moves virtual time forward, firing due timers in order with now() set to each due time.
  void advance(Duration by);
  void advance_seconds(double s) { advance(seconds(s)); }
  // For work finished on real threads: runs the loop, waiting (in real time, up to `timeout`)
  // for tasks posted from other threads, until `done` holds. Virtual time does not move.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Whether any timer is still scheduled.
  bool has_timers() const { return next_due_time().has_value(); }
  // How long until the next timer is due, or none when no timer is scheduled.
  std::optional<Duration> time_to_next_timer() const {
    const auto due = next_due_time();
    if (!due) return std::nullopt;
    return *due - now();
  }

 protected:
  void wake() override;

 private:
  mutable std::mutex time_mutex_;
  TimePoint now_;
  WallClock::time_point wall_start_;
  TimePoint start_;
  std::mutex wake_mutex_;
  std::condition_variable woken_;
  bool pending_wake_ = false;
  EventLoop* previous_main_;
};

}  // namespace platform::core
