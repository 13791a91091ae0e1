#pragma once

#include <atomic>
#include <memory>

#include "platform/core/event_loop.h"

class QObject;
class QTimer;

namespace platform::core {

// The application's main loop: posted tasks and timers go through Qt's event loop on the thread
// that made this object (after the QApplication exists). Installs itself as the main loop.
class QtEventLoop final : public EventLoop {
 public:
  QtEventLoop();
  ~QtEventLoop() override;

  TimePoint now() const override { return Clock::now(); }
  WallClock::time_point wall_now() const override { return WallClock::now(); }

 protected:
  void wake() override;

 private:
  void process();

  std::unique_ptr<QObject> receiver_;
  std::unique_ptr<QTimer> timer_;
  std::atomic<bool> process_queued_{false};
};

}  // namespace platform::core
