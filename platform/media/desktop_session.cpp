/*
 * Decides whether the session is Wayland from two environment variables, an unset one counting as
 * empty: either a nonempty WAYLAND_DISPLAY or the type "wayland" is enough.
 */
#include "platform/media/desktop_session.h"

#include <cstdlib>

namespace platform::media {

bool DesktopSession::is_wayland(const std::string& wayland_display,
                                const std::string& session_type) {
  return !wayland_display.empty() || session_type == "wayland";
}

bool DesktopSession::current_is_wayland() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return is_wayland(display ? display : "", type ? type : "");
}

}  // namespace platform::media
