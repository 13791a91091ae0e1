#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/child_process.h"

namespace quorbly::testing {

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

// A server's answer that comes at once but drips its body a byte at a time, for tests of clients
// that must give up on it. stop() ends every drip under way (the connection is dropped).
class DrippingReply {
 public:
  explicit DrippingReply(std::string body,
                         std::chrono::milliseconds pause = std::chrono::milliseconds(500))
      : state_(std::make_shared<State>()) {
    state_->body = std::move(body);
    state_->pause = pause;
  }

  void answer(httplib::Response& response) const {
    response.set_chunked_content_provider(
        "application/json", [state = state_](size_t offset, httplib::DataSink& sink) {
          if (offset >= state->body.size()) {
            sink.done();
            return true;
          }
          std::unique_lock lock(state->mutex);
          if (state->stopped_changed.wait_for(lock, state->pause, [&] { return state->stopped; }))
            return false;
          sink.write(state->body.data() + offset, 1);
          return true;
        });
  }

  void stop() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopped = true;
    }
    state_->stopped_changed.notify_all();
  }

 private:
  struct State {
    std::string body;
    std::chrono::milliseconds pause{0};
    std::mutex mutex;
    std::condition_variable stopped_changed;
    bool stopped = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quorbly::testing
