#pragma once

#include <string>

namespace quorbly::test_support {

// Whether a program's tray icon is docked in an X11 tray host (such as `trayer`) on `display` and
// shows a picture: a mapped window whose WM_CLASS names the program (e.g. "quorbly"), that the
// host has taken into one of its own windows, and whose pixels are not all alike. A program that
// has not shown its icon, shows it in a window of its own, or docked one with no image, has none.
bool shows_docked_tray_icon(const std::string& display, const std::string& wm_class);

// Whether an X11 tray host holds the tray of the display's first screen (its selection
// _NET_SYSTEM_TRAY_S0 has an owner). Asked of the X server itself, so that the program under test
// does not look for a tray before it means to.
bool has_x11_tray(const std::string& display);

}  // namespace quorbly::test_support
