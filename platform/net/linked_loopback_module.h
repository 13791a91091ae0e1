#pragma once

#include "platform/net/loopback_module.h"

namespace platform::net {

// The redirect listener linked into the program that uses it: what the loaded module serves, and
// what tests call directly.
class LinkedLoopbackModule final : public LoopbackModule {
 public:
  std::unique_ptr<RedirectListener> make_redirect_listener(
      std::string path, RedirectListener::Handler handler) override;
};

}  // namespace platform::net
