#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace platform::net {

// The redirect target of a native application's OAuth 2 sign-in: a small HTTP server on
// 127.0.0.1, on a free port, that takes the first request to its path. The handler gets that
// request's query (each name once; a name given twice counts as missing) on the listener's
// thread and answers the HTML page the browser shows. Other paths get "not found"; requests after
// the first get the same page again and are not handed on.
class LoopbackRedirectListener {
 public:
  using Query = std::map<std::string, std::string>;
  using Handler = std::function<std::string(const Query& query)>;

  LoopbackRedirectListener(std::string path, Handler handler);
  ~LoopbackRedirectListener();  // stops listening and waits for the listener's thread
  LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
  LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

  // Binds and starts serving; false (with the reason in `error`) when no port could be bound.
  bool start(std::string* error);
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>".
  std::string redirect_uri() const;

 private:
  std::string path_;
  Handler handler_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> listening_done_{false};
  std::mutex answer_mutex_;
  std::atomic<bool> answered_{false};
  std::string answer_;  // written once, under answer_mutex_
};

}  // namespace platform::net
