/*
 * Starts a private GNOME desktop for a test in a fixed order: a test folder and a short runtime
 * folder under /tmp, a private session bus, PipeWire (waited for until its socket accepts),
 * WirePlumber, mutter with XWayland, then the permission store, the GNOME portal back-end and the
 * portal front-end, each waited for by its bus name. The first step that fails sets `error_` and
 * returns, so the later peers are never started. Every peer is given environment(), which is built
 * from the current members, so peers started before mutter see DISPLAY, XAUTHORITY and
 * WAYLAND_DISPLAY empty. The destructor stops the peers in reverse order and removes both folders.
 */
#include "tests/support/gnome/gnome_desktop.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace quorbly::test_support {

namespace {

// Mutter paints in software and starts XWayland: slower than the other peers on a busy machine.
constexpr auto kStartTimeout = std::chrono::seconds(60);
// The socket name start_compositor waits for in the runtime folder.
constexpr const char* kWaylandDisplay = "wayland-0";

std::string test_window_program() {
  return std::string(QUORBLY_BINARY_DIR) + "/tests/support/gnome/test_window/quorbly-test-window";
}

// Keeps the low 24 bits as six zero-padded hex digits: 0x00ff00 gives "00ff00"; `text` holds six
// digits and the NUL.
std::string hex_colour(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof(text), "%06x", rgb & 0xffffffu);
  return text;
}

}  // namespace

GnomeDesktop::GnomeDesktop(int width, int height)
    : dir_(make_temp_dir("gnome-desktop")), width_(width), height_(height) {
  std::filesystem::create_directories(dir_ / "home");
  // The sockets' paths must stay short (108 bytes), which a folder in the build tree may not.
  char runtime[] = "/tmp/quorbly-gnome-XXXXXX";
  // mkdtemp replaces the XXXXXX in `runtime` in place.
  if (!::mkdtemp(runtime)) {
    error_ = "cannot make a runtime folder";
    return;
  }
  runtime_dir_ = runtime;
  // The address is set before environment() is first called, so the bus and every peer get it.
  bus_address_ = PrivateSessionBus::address_in(dir_);
  bus_ = PrivateSessionBus(dir_, environment());
  error_ = bus_.error();
  if (!error_.empty()) return;

  const std::string pipewire = find_program("pipewire");
  const std::string wireplumber = find_program("wireplumber");
  if (pipewire.empty() || wireplumber.empty()) {
    error_ = "pipewire or wireplumber is not installed";
    return;
  }
  pipewire_ = ChildProcess({pipewire}, environment(), dir_ / "pipewire.log");
  // The wait also ends early when pipewire exits; the second running() check then turns that into
  // an error with its log.
  if (!wait_until(
          [&] { return unix_socket_accepts(runtime_dir_ / "pipewire-0") || !pipewire_.running(); },
          kStartTimeout) ||
      !pipewire_.running()) {
    error_ = "pipewire did not start: " + read_text_file(dir_ / "pipewire.log");
    return;
  }
  // WirePlumber is not waited for.
  wireplumber_ = ChildProcess({wireplumber}, environment(), dir_ / "wireplumber.log");
  // start_compositor sets `error_` itself when it fails.
  if (!start_compositor()) return;
  if (!start(permission_store_, {"/usr/libexec/xdg-permission-store", "--replace"},
             "permission-store.log", "org.freedesktop.impl.portal.PermissionStore") ||
      !start(portal_backend_, {"/usr/libexec/xdg-desktop-portal-gnome", "--replace"},
             "portal-gnome.log", "org.freedesktop.impl.portal.desktop.gnome") ||
      !start(portal_, {"/usr/libexec/xdg-desktop-portal", "--replace"}, "portal.log",
             "org.freedesktop.portal.Desktop")) {
    return;
  }
}

// Peers stop in the reverse of their start order with the bus last; removal errors are ignored so
// the destructor does not throw.
GnomeDesktop::~GnomeDesktop() {
  portal_.stop();
  portal_backend_.stop();
  permission_store_.stop();
  mutter_.stop();
  wireplumber_.stop();
  pipewire_.stop();
  bus_.stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  if (!runtime_dir_.empty()) std::filesystem::remove_all(runtime_dir_, ignored);
}

std::map<std::string, std::string> GnomeDesktop::environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", bus_address_},
          {"HOME", (dir_ / "home").string()},
          {"XDG_DATA_HOME", (dir_ / "home" / ".local" / "share").string()},
          {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
          {"XDG_STATE_HOME", (dir_ / "home" / ".local" / "state").string()},
          {"XDG_CACHE_HOME", (dir_ / "home" / ".cache").string()},
          {"XDG_RUNTIME_DIR", runtime_dir_.string()},
          {"PIPEWIRE_RUNTIME_DIR", runtime_dir_.string()},
          {"XDG_CURRENT_DESKTOP", "GNOME"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"GSETTINGS_BACKEND", "memory"},
          {"GTK_USE_PORTAL", "0"},
          {"GIO_USE_VFS", "local"},
          {"NO_AT_BRIDGE", "1"},
          {"GDK_BACKEND", "wayland"},
          {"DISPLAY", x11_display_},
          {"XAUTHORITY", x11_authority_},
          {"WAYLAND_DISPLAY", x11_display_.empty() ? "" : kWaylandDisplay}};
}

// Waits until mutter owns its screen-cast name, its Wayland socket accepts and an XWayland display
// is found, or until mutter exits.
bool GnomeDesktop::start_compositor() {
  const std::string program = find_program("mutter");
  if (program.empty()) {
    error_ = "mutter is not installed";
    return false;
  }
  mutter_ = ChildProcess({program, "--headless", "--wayland", "--virtual-monitor",
                          std::to_string(width_) + "x" + std::to_string(height_)},
                         environment(), dir_ / "mutter.log");
  // Ready once it shares screens on the bus and XWayland took its display.
  if (!wait_until(
          [&] {
            return !mutter_.running() || (bus_.name_has_owner("org.gnome.Mutter.ScreenCast") &&
                                          unix_socket_accepts(runtime_dir_ / kWaylandDisplay) &&
                                          !find_x11_display().empty());
          },
          kStartTimeout) ||
      !mutter_.running()) {
    error_ = "mutter did not start: " + read_text_file(dir_ / "mutter.log");
    return false;
  }
  // Looked up again because the wait's lambda keeps no result.
  x11_display_ = find_x11_display();
  // XWayland lets in only the clients that show mutter's cookie.
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_)) {
    // rfind from position 0 is a starts-with test; should several files match, the last one listed
    // wins.
    if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) {
      x11_authority_ = entry.path().string();
    }
  }
  if (x11_authority_.empty()) {
    error_ = "mutter made no XWayland cookie";
    return false;
  }
  return true;
}

// XWayland's displays are those whose lock file names mutter's process; the first is the public
// one (mutter keeps the second to itself).
std::string GnomeDesktop::find_x11_display() const {
  // A lock file holds the owner's pid as text; displays :0 to :199 are tried.
  for (int number = 0; number < 200; ++number) {
    std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
    long pid = 0;
    if (lock >> pid && pid == mutter_.pid() &&
        unix_socket_accepts("/tmp/.X11-unix/X" + std::to_string(number))) {
      return ":" + std::to_string(number);
    }
  }
  return {};
}

bool GnomeDesktop::start(ChildProcess& process, const std::vector<std::string>& argv,
                         const std::string& log_name, const std::string& bus_name) {
  // `error_` is overwritten with start_service's result, so an empty result means the peer
  // started.
  error_ =
      bus_.start_service(process, argv, environment(), dir_ / log_name, bus_name, kStartTimeout);
  return error_.empty();
}

ChildProcess GnomeDesktop::open_window(WindowSystem system, std::uint32_t rgb,
                                       const std::string& title, bool changing) {
  auto env = environment();
  // A Wayland window gets an empty DISPLAY, so only the Wayland display is open to it; an X11 one
  // uses DISPLAY and XAUTHORITY from environment().
  env["QT_QPA_PLATFORM"] = system == WindowSystem::wayland ? "wayland" : "xcb";
  if (system == WindowSystem::wayland) env["DISPLAY"] = "";
  env["QT_WAYLAND_DISABLE_WINDOWDECORATION"] = "1";
  std::vector<std::string> argv{test_window_program(), hex_colour(rgb), title};
  if (changing) argv.push_back("changing");
  // The log is named by title, so windows with the same title append to one log.
  return ChildProcess(argv, env, dir_ / ("window-" + title + ".log"));
}

std::string GnomeDesktop::peer_logs() const {
  std::string text;
  for (const char* name : {"mutter.log", "portal.log", "portal-gnome.log", "pipewire.log",
                           "wireplumber.log", "permission-store.log"}) {
    // A log that cannot be read leaves just its header line.
    text += std::string("--- ") + name + "\n" + read_text_file(dir_ / name);
  }
  return text;
}

}  // namespace quorbly::test_support
