#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/private_session_bus.h"

namespace quorbly::test_support {

// A private D-Bus session bus with gnome-keyring's Secret Service in it, unlocked, keeping its
// keyrings under a temporary HOME. Both daemons are started by the test and stopped by pid. A test
// may lock the login collection and put up gnome's unlock prompter (gcr-prompter) on a display,
// so that reaching the keychain waits for a person to type the keyring's password.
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

  // The password that unlocks the login keyring.
  static constexpr const char* kKeyringPassword = "quorbly-test-keyring";
  // Locks the login collection: its items can then be read or written only after the unlock
  // prompt was answered (or fail at once while no prompter is on the bus).
  bool lock();
  bool is_locked();
  // Starts the unlock prompter on this bus, showing its dialogs on `display`; false when it did
  // not take its bus name. It runs until stop_prompter() or the end of the session.
  bool start_prompter(const std::string& display);
  void stop_prompter();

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
  PrivateSessionBus bus_;
  ChildProcess keyring_;
  ChildProcess prompter_;
  std::string error_;
};

}  // namespace quorbly::test_support
