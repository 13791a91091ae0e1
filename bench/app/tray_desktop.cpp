/*
 * Starts Xvfb, then trayer on its display, then joins the shared keyring session, stopping at the
 * first failure with its reason in `error_`; `environment()` then merges the keyring's variables
 * with the display settings for the application.
 */
#include "bench/app/tray_desktop.h"

#include <stdlib.h>

#include "tests/support/secret_service_session.h"

namespace quorbly::bench {

TrayDesktop::TrayDesktop(int width, int height) : xvfb_(width, height) {
  if (!xvfb_.is_ready()) {
    error_ = "Xvfb did not start";
    return;
  }
  const std::string trayer = test_support::find_program("trayer");
  if (trayer.empty()) {
    error_ = "The benchmark needs trayer";
    return;
  }
  tray_ = test_support::ChildProcess(
      {trayer, "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
       "--SetDockType", "true", "--expand", "true"},
      {{"DISPLAY", xvfb_.display()}});
  auto& keyring = test_support::SecretServiceSession::shared();
  if (!keyring.ok()) {
    error_ = "The keyring did not start: " + keyring.error();
    return;
  }
  keyring_environment_ = keyring.environment();
  for (const auto& [name, value] : keyring_environment_) {
    // Copies the keyring's variables into this process, but leaves DISPLAY and WAYLAND_DISPLAY as
    // they are.
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY") ::setenv(name.c_str(), value.c_str(), 1);
  }
}

std::map<std::string, std::string> TrayDesktop::environment() const {
  auto environment = keyring_environment_;
  // Set after the copy, so it overrides any DISPLAY the keyring's session supplied.
  environment["DISPLAY"] = xvfb_.display();
  environment["QT_QPA_PLATFORM"] = "xcb";
  return environment;
}

}  // namespace quorbly::bench
