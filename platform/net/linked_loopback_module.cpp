/*
 * Builds the cpp-httplib listener directly and returns it unstarted, with the path and handler
 * passed through.
 */
#include "platform/net/linked_loopback_module.h"

#include "platform/net/loopback_redirect_listener.h"

namespace platform::net {

std::unique_ptr<RedirectListener> LinkedLoopbackModule::make_redirect_listener(
    std::string path, RedirectListener::Handler handler) {
  return std::make_unique<LoopbackRedirectListener>(std::move(path), std::move(handler));
}

}  // namespace platform::net
