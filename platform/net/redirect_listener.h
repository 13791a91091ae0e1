#pragma once

#include <functional>
#include <map>
#include <string>

namespace platform::net {

// The redirect target of a native application's OAuth 2 sign-in: a small HTTP server on
// 127.0.0.1, on a free port, that takes the first request to its path. The handler gets that
// request's query (each name once; a name given twice counts as missing) on the listener's
// thread and answers the HTML page the browser shows. Other paths get "not found"; requests after
// the first get the same page again and are not handed on.
class RedirectListener {
 public:
  using Query = std::map<std::string, std::string>;
  using Handler = std::function<std::string(const Query& query)>;

  virtual ~RedirectListener() = default;  // stops listening and waits for the listener's thread

  // Binds and starts serving; false (with the reason in `error`) when no port could be bound.
  virtual bool start(std::string* error) = 0;
  virtual void stop() = 0;

  virtual int port() const = 0;
  // "http://127.0.0.1:<port><path>".
  virtual std::string redirect_uri() const = 0;
};

}  // namespace platform::net
