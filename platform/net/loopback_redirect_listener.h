/*
 * Declares the cpp-httplib redirect listener; httplib::Server is only forward-declared, so files
 * that include this header do not pull in the HTTP library.
 */
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/redirect_listener.h"

namespace httplib {
class Server;
}

namespace platform::net {

// The redirect listener on cpp-httplib.
class LoopbackRedirectListener final : public RedirectListener {
 public:
  LoopbackRedirectListener(std::string path, Handler handler);
  ~LoopbackRedirectListener() override;
  LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
  LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

  bool start(std::string* error) override;
  void stop() override;

  int port() const override { return port_; }
  std::string redirect_uri() const override;

 private:
  std::string path_;
  Handler handler_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  // Set by the listening thread once listen_after_bind returns, so start() stops waiting even when
  // the server never reports itself running.
  std::atomic<bool> listening_done_{false};
  std::mutex answer_mutex_;
  // Makes the handler run only for the first request; later requests get the saved answer_.
  std::atomic<bool> answered_{false};
  std::string answer_;  // written once, under answer_mutex_
};

}  // namespace platform::net
