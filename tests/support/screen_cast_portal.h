#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/private_session_bus.h"

namespace quorbly::test_support {

// The desktop portal's road to the screen, as on a Wayland desktop, all started by the test and
// stopped by pid: a private D-Bus session bus, a PipeWire daemon with WirePlumber as its session
// manager, the permission store, the real xdg-desktop-portal front-end, and behind it the tests'
// ScreenCast back-end (quorbly-test-screencast-backend), whose answers and stream the test scripts
// through set_script(). With `with_portal` false the bus has no portal at all.
class ScreenCastPortal {
 public:
  ScreenCastPortal(int width, int height, bool with_portal = true);
  ~ScreenCastPortal();
  ScreenCastPortal(const ScreenCastPortal&) = delete;
  ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

  // False when a peer could not be started; error() says why.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& bus_address() const { return bus_address_; }

  // Lines of key=value (see the back-end's BackendScript): read at every request.
  void set_script(const std::string& script);
  // What the back-end did, a line each ("dialog", "restored", "streaming", "ended", ...).
  std::string log() const;
  void clear_log();
  // The peers' own logs, for a failing test's message.
  std::string peer_logs() const;

 private:
  std::map<std::string, std::string> environment() const;
  bool start(ChildProcess& process, const std::vector<std::string>& argv,
             const std::string& log_name, const std::string& bus_name);
  bool start_pipewire();

  std::filesystem::path dir_;
  int width_;
  int height_;
  std::string bus_address_;
  PrivateSessionBus bus_;
  ChildProcess pipewire_;
  ChildProcess wireplumber_;
  ChildProcess permission_store_;
  ChildProcess backend_;
  ChildProcess portal_;
  std::string error_;
};

}  // namespace quorbly::test_support
