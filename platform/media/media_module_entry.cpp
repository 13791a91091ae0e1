// The entry of the media module (libquorbly_media.so), which the application loads when it first
// needs the media layer. The module leaves the platform core to the program that loads it: that
// program exports the core, so both share one main loop, one log and one set of queues.
#include "platform/core/no_destructor.h"
#include "platform/media/linked_media_module.h"
#include "platform/media/media_module_loader.h"

// Returns the module's platform::media::MediaModule (LoadableModule's entries return their
// interface untyped).
extern "C" __attribute__((visibility("default"))) void* quorbly_media_module() {
  static platform::core::NoDestructor<platform::media::LinkedMediaModule> module;
  return static_cast<platform::media::MediaModule*>(&module.get());
}
