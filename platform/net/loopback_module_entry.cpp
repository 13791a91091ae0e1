// The entry of the loopback module (libquorbly_loopback.so), which the application loads when the
// user first signs in with Google. The module leaves the platform core to the program that loads
// it: that program exports the core, so both share one main loop, one log and one set of queues.
#include "platform/core/no_destructor.h"
#include "platform/net/linked_loopback_module.h"

// Returns the module's platform::net::LoopbackModule (LoadableModule's entries return their
// interface untyped).
extern "C" __attribute__((visibility("default"))) void* quorbly_loopback_module() {
  static platform::core::NoDestructor<platform::net::LinkedLoopbackModule> module;
  return static_cast<platform::net::LoopbackModule*>(&module.get());
}
