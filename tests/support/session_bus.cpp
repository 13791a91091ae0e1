/*
 * Starts a private dbus-daemon for a test. Its configuration lists only the socket in `folder` and
 * EXTERNAL authentication, with a policy that lets any client send to, eavesdrop on and own any
 * name, and it names no service folders. The daemon runs with --nofork so the child's pid is the
 * daemon's, and the constructor waits up to 30 seconds for its socket file. address_ is set only
 * on success, so ok() needs both an empty error_ and an address.
 */
#include "tests/support/session_bus.h"

#include <chrono>
#include <fstream>

namespace quorbly::test_support {

SessionBus::SessionBus(const std::filesystem::path& folder) {
  const std::string program = find_program("dbus-daemon");
  if (program.empty()) {
    error_ = "dbus-daemon is not installed";
    return;
  }
  const auto socket = folder / "bus";
  const auto config = folder / "session.conf";
  const auto log = folder / "dbus-daemon.log";
  const std::string address = "unix:path=" + socket.string();
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>"
      << address
      << "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
  daemon_ = ChildProcess({program, "--config-file=" + config.string(), "--nofork", "--nosyslog"},
                         {{"DBUS_SESSION_BUS_ADDRESS", address}}, log);
  if (!wait_until([&] { return std::filesystem::exists(socket) || !daemon_.running(); },
                  std::chrono::seconds(30)) ||
      !daemon_.running()) {
    error_ = "the private D-Bus session bus did not start: " + read_text_file(log);
    return;
  }
  address_ = address;
}

}  // namespace quorbly::test_support
