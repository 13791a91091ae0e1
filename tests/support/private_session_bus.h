#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

// A D-Bus session bus of a test's own (dbus-daemon on a socket in `dir`) with no service
// folders: nothing is ever started by activation behind the test's back. Stopped by pid.
class PrivateSessionBus {
 public:
  PrivateSessionBus() = default;
  // Starts the daemon with `environment` and waits for its socket; check error().
  PrivateSessionBus(const std::filesystem::path& dir,
                    std::map<std::string, std::string> environment);

  const std::string& error() const { return error_; }
  // Such as "unix:path=/tmp/.../bus"; set before the daemon starts.
  const std::string& address() const { return address_; }
  void stop() { daemon_.stop(); }

  // The reply `dbus-send --print-reply` prints for a call on this bus, or nothing when the call
  // failed. `arguments` follow "--dest=...".
  std::optional<std::string> call(const std::vector<std::string>& arguments) const;
  bool name_has_owner(const std::string& name) const;
  // Starts a service of this bus (its output to `log_file`) and waits until it owns `name`.
  // Empty when it does, else why not (with the service's log).
  std::string start_service(ChildProcess& process, const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment,
                            const std::filesystem::path& log_file, const std::string& name,
                            std::chrono::milliseconds timeout) const;

  // The address the daemon of `dir` will listen on.
  static std::string address_in(const std::filesystem::path& dir);

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::string> environment_;
  std::string address_;
  ChildProcess daemon_;
  std::string error_;
};

}  // namespace quorbly::test_support
