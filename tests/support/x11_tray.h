#pragma once

#include <string>

namespace quorbly::test_support {

// Whether a program's tray icon is docked in an X11 tray host (such as `trayer`) on `display` and
// shows a picture: a mapped window whose WM_CLASS names the program (e.g. "quorbly"), that the
// host has taken into one of its own windows, and whose pixels are not all alike. A program that
// has not shown its icon, shows it in a window of its own, or docked one with no image, has none.
bool shows_docked_tray_icon(const std::string& display, const std::string& wm_class);

}  // namespace quorbly::test_support
