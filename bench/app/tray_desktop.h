#pragma once

#include <map>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

namespace quorbly::bench {

// A desktop for the real binary: an Xvfb display with the `trayer` tray host along its top edge,
// and the keyring's private session, whose variables (home, XDG folders, session bus) are set in
// this process too so that it can seed the keychain the application reads.
class TrayDesktop {
 public:
  TrayDesktop(int width, int height);
  TrayDesktop(const TrayDesktop&) = delete;
  TrayDesktop& operator=(const TrayDesktop&) = delete;

  // Empty when everything started; else what did not.
  const std::string& error() const { return error_; }
  const std::string& display() const { return xvfb_.display(); }
  pid_t x_server_pid() const { return xvfb_.pid(); }
  // What the application needs in its environment: the keyring's session and the display.
  std::map<std::string, std::string> environment() const;

 private:
  test_support::XvfbServer xvfb_;
  test_support::ChildProcess tray_;
  std::map<std::string, std::string> keyring_environment_;
  std::string error_;
};

}  // namespace quorbly::bench
