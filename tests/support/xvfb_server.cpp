#include "tests/support/xvfb_server.h"

#include <unistd.h>

#include <filesystem>

namespace quorbly::test_support {

XvfbServer::XvfbServer(int width, int height, int depth, std::vector<std::string> options)
    : width_(width), height_(height) {
  const std::string xvfb = find_program("Xvfb");
  if (xvfb.empty()) return;
  const auto logs = make_temp_dir("xvfb");
  // Several test processes may look for a display at once: start from a number of our own and
  // move on when the server finds the display taken.
  int number = 100 + static_cast<int>(::getpid() % 800);
  for (int attempt = 0; attempt < 40 && !ready_; ++attempt, ++number) {
    if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
    display_ = ":" + std::to_string(number);
    const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(number);
    std::vector<std::string> arguments{
        xvfb,
        display_,
        "-screen",
        "0",
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
        "-nolisten",
        "tcp",
        "-noreset"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    process_ = ChildProcess(arguments, {}, logs / ("xvfb" + display_.substr(1) + ".log"));
    ready_ = wait_until([&] { return !process_.running() || unix_socket_accepts(socket_path); }) &&
             process_.running();
    if (!ready_) process_.stop();
  }
}

}  // namespace quorbly::test_support
