#pragma once

#include <functional>
#include <string>

namespace platform::core {

// The system's sleep as the application sees it: a notice just before the machine sleeps, and a
// delay the application may hold so that work under way (the last file of a recording) can
// finish first. Best effort: a desktop without the service logs that once and does nothing.
class SystemSleep {
 public:
  using Handler = std::function<void()>;

  virtual ~SystemSleep() = default;
  // Calls the handler on the main thread each time the system is about to sleep.
  virtual void on_will_sleep(Handler handler) = 0;
  // While held, the system waits (a short while, as long as the desktop allows) before sleeping.
  // Holding twice holds once; releasing what is not held does nothing.
  virtual void hold_sleep_delay(const std::string& reason) = 0;
  virtual void release_sleep_delay() = 0;
};

}  // namespace platform::core
