#pragma once

#include <memory>
#include <string>

#include "platform/net/redirect_listener.h"

namespace platform::net {

// The OAuth 2 sign-in's redirect listener, behind one interface. Its HTTP server library brings
// OpenSSL, which it sets up as soon as it is loaded, although the listener runs only while the
// user signs in with Google; the application reaches it only through here, so that it is loaded
// at that moment (LoopbackModuleLoader). Tests use it linked in (LinkedLoopbackModule). From any
// thread.
class LoopbackModule {
 public:
  virtual ~LoopbackModule() = default;

  // A listener for the first request to `path` (see RedirectListener), not yet started.
  virtual std::unique_ptr<RedirectListener> make_redirect_listener(
      std::string path, RedirectListener::Handler handler) = 0;
};

}  // namespace platform::net
