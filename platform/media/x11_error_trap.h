#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace platform::media {

// Catches the X protocol errors of one connection while it lives, instead of Xlib's default
// handler, which ends the process. Errors of other connections go on to the handler that was
// there before. Xlib reports an error of a request that waits for its reply (XShmGetImage,
// XGetSubImage) before that request returns, and of any other one by the next XSync.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // The text of the first error caught since the last call, or empty; clears it.
  std::string take_error();

 private:
  Display* display_;
};

}  // namespace platform::media
