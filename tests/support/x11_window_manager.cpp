/*
 * Starts openbox as a child process on an X display and waits until it announces itself. It
 * announces itself through the _NET_SUPPORTING_WM_CHECK property on the root window, which
 * managed() polls over a fresh connection each time.
 */
#include "tests/support/x11_window_manager.h"

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace quorbly::test_support {

namespace {

// Whether a window manager says it runs (_NET_SUPPORTING_WM_CHECK on the root window).
bool managed(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Reads one item of any type. The window manager counts as running only when exactly one value
  // is there.
  const bool found =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      count == 1;
  if (data) XFree(data);
  XCloseDisplay(display);
  return found;
}

}  // namespace

X11WindowManager::X11WindowManager(const std::string& display) {
  const std::string program = find_program("openbox");
  if (program.empty()) {
    error_ = "openbox is not installed";
    return;
  }
  const auto folder = make_temp_dir("window-manager");
  // Its own configuration folders: the defaults from /etc/xdg, nothing of the user's.
  process_ = ChildProcess({program, "--sm-disable"},
                          {{"DISPLAY", display},
                           {"HOME", folder.string()},
                           {"XDG_CONFIG_HOME", (folder / "config").string()},
                           {"XDG_CACHE_HOME", (folder / "cache").string()},
                           {"DBUS_SESSION_BUS_ADDRESS", ""}},
                          folder / "openbox.log");
  // Waiting stops early if openbox exits. The second running check turns that exit into an error,
  // even when the property was already seen.
  if (!wait_until([&] { return managed(display) || !process_.running(); },
                  std::chrono::seconds(20)) ||
      !process_.running()) {
    // The message includes openbox's own log output.
    error_ = "openbox did not take the display: " + read_text_file(folder / "openbox.log");
  }
}

}  // namespace quorbly::test_support
