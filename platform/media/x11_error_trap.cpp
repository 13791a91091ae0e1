#include "platform/media/x11_error_trap.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace platform::media {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

// The connections being trapped, each with its first error not yet taken. Xlib's handler is one
// for the whole process: it is put in once and stays, passing on what is not ours.
struct Trapped {
  std::mutex mutex;
  std::map<Display*, std::string> errors;
  ErrorHandler previous = nullptr;
};

Trapped& trapped() {
  static Trapped instance;
  return instance;
}

std::string error_text(Display* display, const XErrorEvent& event) {
  char text[256] = {};
  XGetErrorText(display, event.error_code, text, sizeof text);
  return std::string(text) + " (request " + std::to_string(event.request_code) + "." +
         std::to_string(event.minor_code) + ")";
}

int handle_error(Display* display, XErrorEvent* event) {
  Trapped& t = trapped();
  ErrorHandler previous = nullptr;
  {
    std::lock_guard lock(t.mutex);
    auto found = t.errors.find(display);
    if (found == t.errors.end()) {
      previous = t.previous;
    } else {
      if (found->second.empty()) found->second = error_text(display, *event);
      return 0;
    }
  }
  return previous ? previous(display, event) : 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    ErrorHandler previous = XSetErrorHandler(handle_error);
    std::lock_guard lock(trapped().mutex);
    trapped().previous = previous;
  });
  std::lock_guard lock(trapped().mutex);
  trapped().errors[display_].clear();
}

X11ErrorTrap::~X11ErrorTrap() {
  std::lock_guard lock(trapped().mutex);
  trapped().errors.erase(display_);
}

std::string X11ErrorTrap::take_error() {
  std::lock_guard lock(trapped().mutex);
  std::string error;
  error.swap(trapped().errors[display_]);
  return error;
}

}  // namespace platform::media
