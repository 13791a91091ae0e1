#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

// A virtual X11 screen (Xvfb) on a free display number, stopped by its pid when this goes away.
class XvfbServer {
 public:
  // Starts the server and waits until it accepts connections; check is_ready(). `options` go to
  // the server as they are (such as "-extension", "MIT-SHM" to turn an extension off).
  explicit XvfbServer(int width = 1920, int height = 1080, int depth = 24,
                      std::vector<std::string> options = {});
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool is_ready() const { return ready_; }
  // Such as ":123".
  const std::string& display() const { return display_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The server's process (to read what it costs).
  pid_t pid() const { return process_.pid(); }

 private:
  int width_;
  int height_;
  std::string display_;
  ChildProcess process_;
  bool ready_ = false;
};

}  // namespace quorbly::test_support
