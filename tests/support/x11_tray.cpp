#include "tests/support/x11_tray.h"
#include "tests/support/x11_display_closer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <vector>

namespace quorbly::test_support {

namespace {

bool has_class(Display* display, Window window, const std::string& wm_class) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  const bool match = (hint.res_name && wm_class == hint.res_name) ||
                     (hint.res_class && wm_class == hint.res_class);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

// Mapped, and showing a picture: not all of its pixels are the same (an icon window with no image
// shows only the background).
bool shows_picture(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int y = 0; y < attributes.height && !varied; ++y) {
    for (int x = 0; x < attributes.width && !varied; ++x)
      varied = XGetPixel(image, x, y) != first;
  }
  XDestroyImage(image);
  return varied;
}

std::vector<Window> children_of(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
    result.assign(children, children + count);
    XFree(children);
  }
  return result;
}

// Below a top-level window of the host, at any depth.
bool holds_docked(Display* display, Window window, const std::string& wm_class) {
  for (Window child : children_of(display, window)) {
    if (has_class(display, child, wm_class) && shows_picture(display, child)) return true;
    if (holds_docked(display, child, wm_class)) return true;
  }
  return false;
}

}  // namespace

bool shows_docked_tray_icon(const std::string& display_name, const std::string& wm_class) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name.c_str()));
  if (!display) return false;
  // Windows may go while they are walked: errors are expected and ignored.
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  bool found = false;
  for (Window top : children_of(display.get(), DefaultRootWindow(display.get()))) {
    // A top-level window of the program itself is not a docked icon.
    if (has_class(display.get(), top, wm_class)) continue;
    if (holds_docked(display.get(), top, wm_class)) {
      found = true;
      break;
    }
  }
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  return found;
}

bool has_x11_tray(const std::string& display_name) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name.c_str()));
  if (!display) return false;
  const Atom selection = XInternAtom(display.get(), "_NET_SYSTEM_TRAY_S0", False);
  return XGetSelectionOwner(display.get(), selection) != None;
}

}  // namespace quorbly::test_support
