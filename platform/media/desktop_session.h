#pragma once

#include <string>

namespace platform::media {

// Which road to the screen the desktop session allows. An X11 session lets any client read the
// screen; a Wayland session shows an X11 client only the other X11 windows, so the screen is
// read through the desktop portal there.
class DesktopSession {
 public:
  // From the values of WAYLAND_DISPLAY and XDG_SESSION_TYPE (empty when unset).
  static bool is_wayland(const std::string& wayland_display, const std::string& session_type);
  // The session this process runs in.
  static bool current_is_wayland();
};

}  // namespace platform::media
