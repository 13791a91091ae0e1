#pragma once

#include <string>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

// A window manager (openbox, as light as they come and following the desktop's window hints) on
// an X display: it frames, places and stacks the windows there, and lists them for task lists.
// Stopped by its pid when this goes away.
class X11WindowManager {
 public:
  // Starts it and waits until it manages the display; check error().
  explicit X11WindowManager(const std::string& display);
  X11WindowManager(const X11WindowManager&) = delete;
  X11WindowManager& operator=(const X11WindowManager&) = delete;

  bool is_ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  ChildProcess process_;
  std::string error_;
};

}  // namespace quorbly::test_support
