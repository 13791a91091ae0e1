/*
 * Drives the base loop's work from Qt. wake() queues one call of process() on the receiver's
 * thread, and process() runs what is posted and due, then arms a single-shot precise QTimer for
 * the next due time.
 */
#include "platform/core/qt_event_loop.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace platform::core {

QtEventLoop::QtEventLoop()
    : receiver_(std::make_unique<QObject>()), timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, receiver_.get(), [this] { process(); });
  set_main(this);
}

QtEventLoop::~QtEventLoop() {
  // First of all: waits for a post into this loop under way on another thread.
  set_main(nullptr);
}

void QtEventLoop::wake() {
  if (process_queued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      receiver_.get(), [this] { process(); }, Qt::QueuedConnection);
}

void QtEventLoop::process() {
  // Cleared before the tasks run, so a post made while they run queues another process() call.
  process_queued_ = false;
  run_posted_tasks();
  while (fire_next_due_timer(now())) {
  }
  if (has_posted_tasks()) wake();
  if (auto due = next_due_time()) {
    // Rounding up keeps the timer from firing just before the due time; a due time already past,
    // say -3 ms, becomes 0.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now());
    timer_->start(static_cast<int>(std::max<std::int64_t>(0, wait.count())));
  } else {
    timer_->stop();
  }
}

}  // namespace platform::core
