#pragma once

#include <X11/Xlib.h>

namespace quorbly::test_support {

// Closes a connection to an X server held in a std::unique_ptr.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace quorbly::test_support
