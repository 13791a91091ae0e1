#pragma once

#include <string>
#include <vector>

namespace quorbly::test_support {

// What the window manager and a task list know of a top-level window, read from the X server.
struct X11WindowState {
  bool managed = false;             // in the window manager's client list (_NET_CLIENT_LIST)
  std::vector<std::string> states;  // _NET_WM_STATE, such as "_NET_WM_STATE_ABOVE"
  std::vector<std::string> types;   // _NET_WM_WINDOW_TYPE
  std::string title;                // _NET_WM_NAME
  bool has_icon = false;            // _NET_WM_ICON holds a picture
  std::string wm_class;             // the class of WM_CLASS, which task lists match with
                                    // a desktop entry's StartupWMClass

  bool has_state(const std::string& state) const;

  // The state of window `window` (its X id) on `display`.
  static X11WindowState of(const std::string& display, unsigned long window);
};

}  // namespace quorbly::test_support
