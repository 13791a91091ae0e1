/*
 * Checks DesktopSession::is_wayland on pairs of a Wayland display name and a session type. A
 * non-empty display name, even beside "x11", or the session type "wayland" means Wayland; empty,
 * "x11" and "tty" do not.
 */
#include "platform/media/desktop_session.h"

#include <gtest/gtest.h>

using platform::media::DesktopSession;

TEST(DesktopSessionTest, AWaylandDisplayOrSessionTypeMeansWayland) {
  struct Case {
    const char* wayland_display;
    const char* session_type;
    bool wayland;
  } cases[] = {
      {"", "", false},
      {"", "x11", false},
      {"", "tty", false},
      {"wayland-0", "", true},
      // A nested compositor: its clients see only its windows.
      {"wayland-1", "x11", true},
      {"", "wayland", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DesktopSession::is_wayland(c.wayland_display, c.session_type), c.wayland)
        << "'" << c.wayland_display << "' '" << c.session_type << "'";
  }
}
