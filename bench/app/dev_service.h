#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/lib/config.h"
#include "tests/support/child_process.h"

namespace quorbly {
class UserSession;
class WebAPI;
}  // namespace quorbly

namespace quorbly::bench {

// The development server as a process of its own (so that what the benchmark measures of its own
// process is Quorbly's), on a free loopback port with its data in `folder`; its request log goes
// to folder/devserver.log.
class DevService {
 public:
  explicit DevService(const std::filesystem::path& folder);
  bool is_ready() const { return ready_; }
  int port() const { return port_; }
  std::string base_url() const;
  // The application's settings pointed at it.
  ServiceSettings settings() const;
  // The same as a file for QUORBLY_SETTINGS_FILE, written into `path`.
  void write_settings_file(const std::filesystem::path& path) const;
  // Registers a new account and signs it in as the installed application keeps it (the session in
  // the desktop's keychain and settings), then writes the settings file that points the
  // application at this service into `settings_file`. The failure's text, or empty.
  std::string sign_in_installed_application(const std::string& email,
                                            const std::filesystem::path& settings_file) const;
  // The request lines it has logged ("12.345678 GET /api/screencasts 200").
  std::string request_log() const;

 private:
  std::filesystem::path folder_;
  int port_ = 0;
  test_support::ChildProcess process_;
  bool ready_ = false;
};

// Runs the main loop (Qt's) until `done` holds or the time is up; whether it holds.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Registers a new account with the web service and signs it in as the sign-in screen does: the
// session, with its password, stored in the installed keychain, then UserLoggedIn. The failure's
// text, or empty.
std::string sign_in_new_account(WebAPI& api, UserSession& session, const std::string& email);

// The processors this process may run on (as `taskset` leaves them).
int usable_processors();

// Seconds on a steady clock.
double now_seconds();

// The resident memory of a process in megabytes (VmRSS of /proc/<pid>/status), "self" for this one.
double resident_megabytes(const std::string& pid = "self");

// The threads of this process (Threads of /proc/self/status).
int thread_count();

}  // namespace quorbly::bench
