#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/private_session_bus.h"

namespace quorbly::test_support {

// GNOME's own road to the screen as Debian runs it, started by the test and stopped by pid: a
// private D-Bus session bus, PipeWire with WirePlumber, mutter as a headless Wayland compositor
// with one virtual monitor (no GPU: it paints in software) and XWayland, the permission store,
// xdg-desktop-portal-gnome and the xdg-desktop-portal front-end. Mutter refuses to run as root:
// a test run by root changes to an unprivileged user first (UnprivilegedUser).
class GnomeDesktop {
 public:
  GnomeDesktop(int width, int height);
  ~GnomeDesktop();
  GnomeDesktop(const GnomeDesktop&) = delete;
  GnomeDesktop& operator=(const GnomeDesktop&) = delete;

  // False when a peer could not be started; error() says why.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& bus_address() const { return bus_address_; }
  // XWayland's display, such as ":2".
  const std::string& x11_display() const { return x11_display_; }
  // The file of XWayland's cookie, for XAUTHORITY.
  const std::string& x11_authority() const { return x11_authority_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The compositor's process (to read what it costs).
  pid_t compositor_pid() const { return mutter_.pid(); }

  // A plain window filled with `rgb` (0xRRGGBB), as a Wayland client or as an X11 client of
  // XWayland; it stays open as long as the returned process lives. A `changing` one changes its
  // colour at every frame the compositor lets it draw.
  enum class WindowSystem { wayland, x11 };
  ChildProcess open_window(WindowSystem system, std::uint32_t rgb, const std::string& title,
                           bool changing = false);

  // The environment of a program of this desktop.
  std::map<std::string, std::string> environment() const;
  // The peers' own logs, for a failing test's message.
  std::string peer_logs() const;

 private:
  bool start(ChildProcess& process, const std::vector<std::string>& argv,
             const std::string& log_name, const std::string& bus_name);
  bool start_compositor();
  std::string find_x11_display() const;

  std::filesystem::path dir_;
  std::filesystem::path runtime_dir_;
  int width_;
  int height_;
  std::string bus_address_;
  std::string x11_display_;
  std::string x11_authority_;
  PrivateSessionBus bus_;
  ChildProcess pipewire_;
  ChildProcess wireplumber_;
  ChildProcess mutter_;
  ChildProcess permission_store_;
  ChildProcess portal_backend_;
  ChildProcess portal_;
  std::string error_;
};

}  // namespace quorbly::test_support
