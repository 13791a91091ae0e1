#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::core {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;
using WallClock = std::chrono::system_clock;
using Task = std::function<void()>;
using TimerId = std::uint64_t;

// Converts seconds given as a double (the unit most of the application thinks in) to a Duration.
Duration seconds(double s);

// Timers of the default mode are held back while a modal alert runs or a menu is tracked and fire
// once afterwards; common-mode timers and posted tasks run during modal sessions too.
enum class TimerMode { default_mode, common_modes };

// The main thread's event loop: posted tasks and timers, all run on the loop's thread.
// Posting, scheduling and cancelling are thread-safe. Concrete loops (the Qt adapter, the
// deterministic test loop) only decide how the thread waits and what time it is.
class EventLoop {
 public:
  EventLoop();
  virtual ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void post(Task task);
  TimerId post_after(Duration delay, Task task, TimerMode mode = TimerMode::default_mode);
  TimerId post_repeating(Duration interval, Task task, TimerMode mode = TimerMode::default_mode);
  void cancel(TimerId id);

  virtual TimePoint now() const = 0;
  virtual WallClock::time_point wall_now() const = 0;

  // True on the thread that runs this loop.
  bool is_loop_thread() const;

  // Bracket a modal alert or a tracked menu. Nests.
  void begin_modal();
  void end_modal();
  bool in_modal() const;

  // The application's main loop; set once at start-up (or by a test). main() and has_main() are
  // for the main thread; other threads reach the loop through post_to_main and is_main_thread.
  // A concrete loop gives up the role first thing in its destructor: set_main waits for a
  // post_to_main under way, so none reaches a loop that is being taken apart.
  static EventLoop& main();
  static bool has_main();
  static void set_main(EventLoop* loop);
  // Posts to the main loop from any thread. False, with the task dropped, while there is none.
  static bool post_to_main(Task task);
  // True on the thread that runs the main loop, false while there is none. From any thread.
  static bool is_main_thread();

 protected:
  // The loop thread is the thread that constructed the loop unless rebound.
  void bind_to_current_thread();
  // Runs the tasks queued at the moment of the call. Returns whether any ran.
  bool run_posted_tasks();
  // Fires the earliest timer due at or before `time`, if any. Returns whether one fired.
  bool fire_next_due_timer(TimePoint time);
  std::optional<TimePoint> next_due_time() const;
  bool has_posted_tasks() const;
  // Called from any thread when new work may need the loop's attention; posts and new timers call
  // it with the loop's own lock held, so it must not take that lock.
  virtual void wake() = 0;

 private:
  struct TimerEntry {
    TimerId id;
    TimePoint due;
    Duration interval;  // zero for one-shot timers
    TimerMode mode;
    std::shared_ptr<Task> task;
  };
  using TimerKey = std::pair<TimePoint, std::uint64_t>;  // due time, then scheduling order

  TimerId schedule(TimePoint due, Duration interval, Task task, TimerMode mode);
  void release_held_timers();

  mutable std::mutex mutex_;
  std::thread::id loop_thread_;
  std::vector<Task> posted_;
  std::map<TimerKey, TimerEntry> timers_;
  std::map<TimerId, TimerKey> timer_keys_;
  std::vector<TimerEntry> held_;  // default-mode timers that came due during a modal session
  std::uint64_t sequence_ = 0;
  TimerId next_timer_id_ = 1;
  int modal_depth_ = 0;
};

}  // namespace platform::core
