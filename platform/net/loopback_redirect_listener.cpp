#include "platform/net/loopback_redirect_listener.h"
#include "platform/core/thread_top.h"

#include <httplib.h>

namespace platform::net {

LoopbackRedirectListener::LoopbackRedirectListener(std::string path, Handler handler)
    : path_(std::move(path)),
      handler_(std::move(handler)),
      server_(std::make_unique<httplib::Server>()) {}

LoopbackRedirectListener::~LoopbackRedirectListener() {
  stop();
}

bool LoopbackRedirectListener::start(std::string* error) {
  // One request per connection, so stopping never waits for an idle browser connection. The
  // keep-alive time-out is also how long a new connection may take to send its request.
  server_->set_keep_alive_max_count(1);
  server_->set_keep_alive_timeout(5);
  server_->set_read_timeout(10, 0);
  server_->set_write_timeout(10, 0);
  server_->set_payload_max_length(64 * 1024);
  auto answer = [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(answer_mutex_);
    if (!answered_.load()) {
      Query query;
      for (const auto& [name, value] : request.params) {
        if (request.params.count(name) == 1) query[name] = value;
      }
      answer_ = handler_(query);
      answered_.store(true);
    }
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer_, "text/html; charset=utf-8");
  };
  server_->Get(path_, answer);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    port_ = 0;
    if (error) *error = "Could not listen on this computer for the sign-in's reply";
    return false;
  }
  thread_ = std::thread([this] {
    core::run_thread_top("sign-in listener", [this] { server_->listen_after_bind(); });
    listening_done_.store(true);
  });
  // httplib's stop() does nothing before the server runs, so wait for it to run (a matter of the
  // thread starting) before anyone may stop it.
  while (!server_->is_running() && !listening_done_.load())
    std::this_thread::yield();
  return true;
}

void LoopbackRedirectListener::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string LoopbackRedirectListener::redirect_uri() const {
  return "http://127.0.0.1:" + std::to_string(port_) + path_;
}

}  // namespace platform::net
