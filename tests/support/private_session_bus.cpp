/*
 * Runs a private dbus-daemon. The constructor writes a config whose only listen address is the
 * socket "bus" in dir, starts the daemon with its log in dir, and waits for either the socket or
 * the daemon's exit; any failure is left in error_. Queries go through dbus-send child processes
 * started in the same environment, which carries this bus's address. start_service relies on
 * name_has_owner to see when a service has taken its name.
 */
#include "tests/support/private_session_bus.h"

#include <chrono>
#include <fstream>

namespace quorbly::test_support {

namespace {
constexpr auto kBusStartTimeout = std::chrono::seconds(30);
}  // namespace

std::string PrivateSessionBus::address_in(const std::filesystem::path& dir) {
  return "unix:path=" + (dir / "bus").string();
}

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& dir,
                                     std::map<std::string, std::string> environment)
    : dir_(dir), environment_(std::move(environment)), address_(address_in(dir)) {
  // Every child started with environment_ inherits this address, which is how dbus-send --session
  // in call() reaches this bus rather than the user's.
  environment_["DBUS_SESSION_BUS_ADDRESS"] = address_;
  const std::string program = find_program("dbus-daemon");
  if (program.empty()) {
    error_ = "dbus-daemon is not installed";
    return;
  }
  const auto config = dir_ / "session.conf";
  // A session bus with EXTERNAL authentication, whose default policy lets any client own any name
  // and send anywhere; no service folders are listed.
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>"
      << address_
      << "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
  daemon_ = ChildProcess({program, "--config-file=" + config.string(), "--nofork", "--nosyslog"},
                         environment_, dir_ / "dbus-daemon.log");
  const auto socket = dir_ / "bus";
  // The wait ends when the socket appears or the daemon exits. running() is checked again
  // afterwards, so a daemon that has exited counts as a failure even if its socket exists.
  if (!wait_until([&] { return std::filesystem::exists(socket) || !daemon_.running(); },
                  kBusStartTimeout) ||
      !daemon_.running()) {
    error_ =
        "the private D-Bus session bus did not start: " + read_text_file(dir_ / "dbus-daemon.log");
  }
}

std::optional<std::string> PrivateSessionBus::call(
    const std::vector<std::string>& arguments) const {
  const std::string program = find_program("dbus-send");
  if (program.empty()) return std::nullopt;
  const auto reply_file = dir_ / "dbus-send-reply";
  // Clears the previous call's reply before this call writes its own.
  std::filesystem::remove(reply_file);
  std::vector<std::string> argv{program, "--session", "--print-reply"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess query(argv, environment_, reply_file);
  // A nonzero result from waiting up to ten seconds counts as a failed call.
  if (query.wait(std::chrono::seconds(10)) != 0) return std::nullopt;
  return read_text_file(reply_file);
}

bool PrivateSessionBus::name_has_owner(const std::string& name) const {
  auto reply = call({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.NameHasOwner", "string:" + name});
  // Looks for "boolean true" in the printed reply; a failed call counts as no owner.
  return reply && reply->find("boolean true") != std::string::npos;
}

std::string PrivateSessionBus::start_service(ChildProcess& process,
                                             const std::vector<std::string>& argv,
                                             const std::map<std::string, std::string>& environment,
                                             const std::filesystem::path& log_file,
                                             const std::string& name,
                                             std::chrono::milliseconds timeout) const {
  process = ChildProcess(argv, environment, log_file);
  // As in the constructor, a service that exits before owning `name`, or that never owns it within
  // `timeout`, yields the message with its log.
  if (!wait_until([&] { return name_has_owner(name) || !process.running(); }, timeout) ||
      !process.running()) {
    return argv[0] + " did not take " + name + ": " + read_text_file(log_file);
  }
  return {};
}

}  // namespace quorbly::test_support
