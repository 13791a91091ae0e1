#include "tests/support/core/test_event_loop.h"

#include <algorithm>

namespace platform::core {

TestEventLoop::TestEventLoop()
    : now_(TimePoint{} + std::chrono::hours(1000)),
      wall_start_(WallClock::now()),
      start_(now_),
      previous_main_(has_main() ? &main() : nullptr) {
  set_main(this);
}

TestEventLoop::~TestEventLoop() {
  // Tasks still queued belong to this test only; they are dropped with the loop. Giving up the
  // main role first waits for a post into this loop under way on another thread.
  set_main(previous_main_);
  // A wake under way on another thread holds the lock until its notify is done: wait for it
  // before the condition variable goes.
  std::lock_guard lock(wake_mutex_);
}

TimePoint TestEventLoop::now() const {
  std::lock_guard lock(time_mutex_);
  return now_;
}

WallClock::time_point TestEventLoop::wall_now() const {
  std::lock_guard lock(time_mutex_);
  return wall_start_ + std::chrono::duration_cast<WallClock::duration>(now_ - start_);
}

void TestEventLoop::set_wall_now(WallClock::time_point time) {
  std::lock_guard lock(time_mutex_);
  wall_start_ = time - std::chrono::duration_cast<WallClock::duration>(now_ - start_);
}

void TestEventLoop::wake() {
  // Notified under the lock: once the waiting test sees the wake it may destroy this loop, and the
  // condition variable with it, before a notify made after unlocking would be done.
  std::lock_guard lock(wake_mutex_);
  pending_wake_ = true;
  woken_.notify_all();
}

void TestEventLoop::run_until_idle() {
  for (;;) {
    bool ran = run_posted_tasks();
    ran = fire_next_due_timer(now()) || ran;
    if (!ran) return;
  }
}

void TestEventLoop::advance(Duration by) {
  const TimePoint target = now() + by;
  run_until_idle();
  for (;;) {
    auto due = next_due_time();
    if (!due || *due > target) break;
    {
      std::lock_guard lock(time_mutex_);
      if (*due > now_) now_ = *due;
    }
    run_until_idle();
  }
  {
    std::lock_guard lock(time_mutex_);
    now_ = target;
  }
  run_until_idle();
}

bool TestEventLoop::run_until(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  // `done` may turn true on another thread without anything being posted, so it is checked
  // again at short intervals as well as whenever a task arrives.
  constexpr auto kRecheck = std::chrono::milliseconds(5);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(wake_mutex_);
      pending_wake_ = false;
    }
    run_until_idle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(wake_mutex_);
    woken_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kRecheck),
                      [this] { return pending_wake_; });
  }
}
}  // namespace platform::core
