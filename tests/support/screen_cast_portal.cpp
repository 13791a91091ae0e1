/*
 * Builds a throwaway desktop inside one temporary folder for screen-cast tests. It holds runtime,
 * home, portal-description and back-end state subfolders, a private session bus, and PipeWire with
 * WirePlumber. When asked, it also starts the permission store, the test back-end and
 * xdg-desktop-portal. Every child gets the same environment(), so all of them find the one bus,
 * runtime folder and portal description. The constructor stops at the first peer that fails,
 * leaving its reason in error_ for ok(). The test reaches the back-end only through files in the
 * state folder: set_script() writes its script, and log() and clear_log() read and remove its log.
 */
#include "tests/support/screen_cast_portal.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>

namespace quorbly::test_support {

namespace {

// Shared by every wait in this file: PipeWire's socket and each service's bus name.
constexpr auto kPortalStartTimeout = std::chrono::seconds(30);
// Written as UseIn in the portal description and set as XDG_CURRENT_DESKTOP, so the front-end
// picks the back-end described for this desktop.
constexpr const char* kDesktop = "quorblytest";
constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.quorblytest";

std::string backend_program() {
  return std::string(QUORBLY_BINARY_DIR) +
         "/tests/support/screen_cast_backend/quorbly-test-screencast-backend";
}

}  // namespace

ScreenCastPortal::ScreenCastPortal(int width, int height, bool with_portal)
    : dir_(make_temp_dir("screen-cast-portal")), width_(width), height_(height) {
  // The runtime folder is then made owner-only, as the XDG base-directory rules require of
  // XDG_RUNTIME_DIR.
  for (const char* sub : {"runtime", "home", "portals", "state"}) {
    std::filesystem::create_directories(dir_ / sub);
  }
  ::chmod((dir_ / "runtime").c_str(), 0700);
  std::ofstream(dir_ / "portals" / "quorblytest.portal")
      << "[portal]\nDBusName=" << kBackendName
      << "\nInterfaces=org.freedesktop.impl.portal.ScreenCast;\nUseIn=" << kDesktop << "\n";
  // Set before the bus is made because environment(), passed to the bus, reads bus_address_.
  bus_address_ = PrivateSessionBus::address_in(dir_);
  bus_ = PrivateSessionBus(dir_, environment());
  error_ = bus_.error();
  // Without a bus or PipeWire nothing more is started, and error_ already says why.
  if (!error_.empty() || !start_pipewire()) return;
  if (!with_portal) return;
  // Started in this order, each with its own bus name and log; the chain stops at the first
  // failure and leaves the later peers unstarted.
  if (!start(permission_store_, {"/usr/libexec/xdg-permission-store", "--replace"},
             "permission-store.log", "org.freedesktop.impl.portal.PermissionStore") ||
      !start(backend_,
             {backend_program(), "--state-dir", (dir_ / "state").string(), "--width",
              std::to_string(width_), "--height", std::to_string(height_)},
             "backend.log", kBackendName) ||
      !start(portal_, {"/usr/libexec/xdg-desktop-portal", "--replace"}, "portal.log",
             "org.freedesktop.portal.Desktop")) {
    return;
  }
}

// Stops the peers in the reverse of their start order, the bus last, then removes the folder,
// ignoring a failed removal.
ScreenCastPortal::~ScreenCastPortal() {
  portal_.stop();
  backend_.stop();
  permission_store_.stop();
  wireplumber_.stop();
  pipewire_.stop();
  bus_.stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::map<std::string, std::string> ScreenCastPortal::environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", bus_address_},
          {"HOME", (dir_ / "home").string()},
          {"XDG_DATA_HOME", (dir_ / "home" / ".local" / "share").string()},
          {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
          {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
          {"PIPEWIRE_RUNTIME_DIR", (dir_ / "runtime").string()},
          {"XDG_DESKTOP_PORTAL_DIR", (dir_ / "portals").string()},
          {"XDG_CURRENT_DESKTOP", kDesktop},
          {"GTK_USE_PORTAL", "0"},
          {"GIO_USE_VFS", "local"},
          {"DISPLAY", ""},
          {"WAYLAND_DISPLAY", ""}};
}

bool ScreenCastPortal::start_pipewire() {
  const std::string program = find_program("pipewire");
  if (program.empty()) {
    error_ = "pipewire is not installed";
    return false;
  }
  pipewire_ = ChildProcess({program}, environment(), dir_ / "pipewire.log");
  const auto socket = dir_ / "runtime" / "pipewire-0";
  // Ends early if PipeWire exits; the second running() check tells that case apart from a socket
  // that accepts.
  if (!wait_until([&] { return unix_socket_accepts(socket) || !pipewire_.running(); },
                  kPortalStartTimeout) ||
      !pipewire_.running()) {
    error_ = "pipewire did not start: " + read_text_file(dir_ / "pipewire.log");
    return false;
  }
  // The session manager links a consumer to the node it asks for, as on a desktop.
  const std::string session_manager = find_program("wireplumber");
  if (session_manager.empty()) {
    error_ = "wireplumber is not installed";
    return false;
  }
  // WirePlumber is launched but not waited for.
  wireplumber_ = ChildProcess({session_manager}, environment(), dir_ / "wireplumber.log");
  return true;
}

bool ScreenCastPortal::start(ChildProcess& process, const std::vector<std::string>& argv,
                             const std::string& log_name, const std::string& bus_name) {
  // error_ is replaced by this start's outcome, so an empty string means the service came up.
  error_ = bus_.start_service(process, argv, environment(), dir_ / log_name, bus_name,
                              kPortalStartTimeout);
  return error_.empty();
}

void ScreenCastPortal::set_script(const std::string& script) {
  // Truncated so the back-end sees only the new script.
  std::ofstream(dir_ / "state" / "script", std::ios::trunc) << script;
}

std::string ScreenCastPortal::log() const {
  return read_text_file(dir_ / "state" / "log");
}

void ScreenCastPortal::clear_log() {
  std::error_code ignored;
  // Removing a log that is not there is not treated as an error.
  std::filesystem::remove(dir_ / "state" / "log", ignored);
}

std::string ScreenCastPortal::peer_logs() const {
  std::string text;
  for (const char* name :
       {"portal.log", "backend.log", "pipewire.log", "wireplumber.log", "permission-store.log"}) {
    // Each log comes under a "--- name" header, in this fixed order.
    text += std::string("--- ") + name + "\n" + read_text_file(dir_ / name);
  }
  return text;
}

}  // namespace quorbly::test_support
