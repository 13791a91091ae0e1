#pragma once

#include <httplib.h>

#include <memory>
#include <thread>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

// An httplib server (plain or TLS) on an ephemeral loopback port, served on its own thread
// for the lifetime of this object.
class LocalServer {
 public:
  explicit LocalServer(
      std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {}
  ~LocalServer() { stop(); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return *server_; }

  // Binds and serves; returns the port (0 when binding failed).
  int start() {
    // One request per connection: no idle connection is left for stop() to wait on.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return 0;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    wait_until([this] { return server_->is_running(); });
    return port_;
  }
  void stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace quorbly::test_support
