#include "platform/core/event_loop.h"

#include <algorithm>
#include <atomic>
#include <cassert>

namespace platform::core {

namespace {
// Held while the main loop is replaced and while another thread uses it, so that a loop cannot
// give up the role, and then be destroyed, in the middle of a post into it. Never held while
// tasks run, only for a post or a look at the loop's thread.
std::mutex main_loop_mutex;
std::atomic<EventLoop*> main_loop{nullptr};
}  // namespace

Duration seconds(double s) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

EventLoop::EventLoop() : loop_thread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() {
  // The concrete loop has given up the role already; this only keeps a forgotten one from
  // leaving a dangling main loop behind.
  std::lock_guard lock(main_loop_mutex);
  EventLoop* self = this;
  main_loop.compare_exchange_strong(self, nullptr);
}

EventLoop& EventLoop::main() {
  EventLoop* loop = main_loop.load();
  assert(loop && "no main event loop installed");
  return *loop;
}

bool EventLoop::has_main() {
  return main_loop.load() != nullptr;
}

void EventLoop::set_main(EventLoop* loop) {
  std::lock_guard lock(main_loop_mutex);
  main_loop.store(loop);
}

bool EventLoop::post_to_main(Task task) {
  // A task not posted is destroyed on return, after the lock is let go: whatever it holds may
  // post to the main loop again from its destructor.
  std::lock_guard lock(main_loop_mutex);
  EventLoop* loop = main_loop.load();
  if (!loop) return false;
  loop->post(std::move(task));
  return true;
}

bool EventLoop::is_main_thread() {
  std::lock_guard lock(main_loop_mutex);
  EventLoop* loop = main_loop.load();
  return loop && loop->is_loop_thread();
}

void EventLoop::bind_to_current_thread() {
  std::lock_guard lock(mutex_);
  loop_thread_ = std::this_thread::get_id();
}

bool EventLoop::is_loop_thread() const {
  std::lock_guard lock(mutex_);
  return loop_thread_ == std::this_thread::get_id();
}

void EventLoop::post(Task task) {
  // Woken under the lock: the task cannot run, and whoever waits for it cannot let this loop go,
  // before the wake is done.
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
  wake();
}

TimerId EventLoop::post_after(Duration delay, Task task, TimerMode mode) {
  return schedule(now() + std::max(delay, Duration::zero()), Duration::zero(), std::move(task),
                  mode);
}

TimerId EventLoop::post_repeating(Duration interval, Task task, TimerMode mode) {
  interval = std::max(interval, Duration(std::chrono::milliseconds(1)));
  return schedule(now() + interval, interval, std::move(task), mode);
}

TimerId EventLoop::schedule(TimePoint due, Duration interval, Task task, TimerMode mode) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = next_timer_id_++;
    TimerKey key{due, sequence_++};
    timers_.emplace(key,
                    TimerEntry{id, due, interval, mode, std::make_shared<Task>(std::move(task))});
    timer_keys_.emplace(id, key);
    wake();
  }
  return id;
}

void EventLoop::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  if (auto it = timer_keys_.find(id); it != timer_keys_.end()) {
    timers_.erase(it->second);
    timer_keys_.erase(it);
  }
  std::erase_if(held_, [id](const TimerEntry& entry) { return entry.id == id; });
}

void EventLoop::begin_modal() {
  std::lock_guard lock(mutex_);
  ++modal_depth_;
}

void EventLoop::end_modal() {
  bool release = false;
  {
    std::lock_guard lock(mutex_);
    if (modal_depth_ > 0 && --modal_depth_ == 0) release = !held_.empty();
  }
  if (release) post([this] { release_held_timers(); });
}

bool EventLoop::in_modal() const {
  std::lock_guard lock(mutex_);
  return modal_depth_ > 0;
}

void EventLoop::release_held_timers() {
  std::vector<TimerEntry> held;
  {
    std::lock_guard lock(mutex_);
    if (modal_depth_ > 0) return;
    held.swap(held_);
  }
  // Each held timer fires once, however often it came due during the modal session.
  for (auto& entry : held) {
    {
      std::lock_guard lock(mutex_);
      if (entry.interval > Duration::zero() && !timer_keys_.contains(entry.id)) {
        // Repeating timers go back on their schedule at the next beat after now.
        TimePoint next = entry.due;
        TimePoint current = now();
        while (next <= current)
          next += entry.interval;
        TimerKey key{next, sequence_++};
        auto task = entry.task;
        timers_.emplace(key, TimerEntry{entry.id, next, entry.interval, entry.mode, task});
        timer_keys_.emplace(entry.id, key);
      }
    }
    (*entry.task)();
  }
  wake();
}

bool EventLoop::run_posted_tasks() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(posted_);
  }
  for (auto& task : tasks)
    task();
  return !tasks.empty();
}

bool EventLoop::has_posted_tasks() const {
  std::lock_guard lock(mutex_);
  return !posted_.empty();
}

std::optional<TimePoint> EventLoop::next_due_time() const {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

bool EventLoop::fire_next_due_timer(TimePoint time) {
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(mutex_);
    if (timers_.empty() || timers_.begin()->first.first > time) return false;
    auto node = timers_.extract(timers_.begin());
    TimerEntry entry = std::move(node.mapped());
    timer_keys_.erase(entry.id);
    if (entry.mode == TimerMode::default_mode && modal_depth_ > 0) {
      bool already_held = std::any_of(held_.begin(), held_.end(),
                                      [&](const TimerEntry& e) { return e.id == entry.id; });
      if (!already_held) held_.push_back(std::move(entry));
      return true;
    }
    task = entry.task;
    if (entry.interval > Duration::zero()) {
      entry.due += entry.interval;
      TimerKey key{entry.due, sequence_++};
      timer_keys_.emplace(entry.id, key);
      timers_.emplace(key, std::move(entry));
    }
  }
  (*task)();
  return true;
}

}  // namespace platform::core
