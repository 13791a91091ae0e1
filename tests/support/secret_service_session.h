#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/session_bus.h"

namespace quorbly::test_support {

// A private D-Bus session bus with gnome-keyring's Secret Service in it, unlocked, keeping its
// keyrings under a temporary HOME. Both daemons are started by the test and stopped by pid.
//
// GLib keeps one session-bus connection per process, so the session is process-wide: shared()
// starts it on first use, points this process at it (DBUS_SESSION_BUS_ADDRESS) and keeps it until
// the process exits. Call it before anything in the process touches the session bus.
class SecretServiceSession {
 public:
  static SecretServiceSession& shared();

  // False when the daemons could not be started; error() says why.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& bus_address() const { return bus_address_; }
  // Environment entries that put a child process on the same bus and keyring.
  std::map<std::string, std::string> environment() const;

  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;
  ~SecretServiceSession();

 private:
  SecretServiceSession();
  bool start_bus();
  bool start_keyring();
  bool login_collection_ready();

  std::filesystem::path dir_;
  std::string bus_address_;
  SessionBus bus_;
  ChildProcess keyring_;
  std::string error_;
};

}  // namespace quorbly::test_support
