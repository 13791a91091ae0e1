#pragma once

#include <filesystem>
#include <string>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

// A private D-Bus session bus (dbus-daemon) with a socket in `folder`, stopped by its pid when
// this goes away. It has no service folders: nothing is ever started by activation behind the
// test's back (the system's session services would start their own keyring or tray watcher).
class SessionBus {
 public:
  SessionBus() = default;
  // Starts the daemon and waits until its socket is there; check error().
  explicit SessionBus(const std::filesystem::path& folder);
  SessionBus(SessionBus&&) = default;
  SessionBus& operator=(SessionBus&&) = default;

  bool ok() const { return error_.empty() && !address_.empty(); }
  const std::string& error() const { return error_; }
  // As DBUS_SESSION_BUS_ADDRESS takes it.
  const std::string& address() const { return address_; }
  void stop() { daemon_.stop(); }

 private:
  std::string address_;
  ChildProcess daemon_;
  std::string error_;
};

}  // namespace quorbly::test_support
