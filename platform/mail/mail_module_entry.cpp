// The entry of the mail module (libquorbly_mail.so), which the application loads when it first
// sends mail. The module leaves the platform core to the program that loads it: that program
// exports the core, so both share one main loop, one log and one set of queues.
#include "platform/core/no_destructor.h"
#include "platform/mail/linked_mail_module.h"

// Returns the module's platform::mail::MailModule (LoadableModule's entries return their interface
// untyped).
extern "C" __attribute__((visibility("default"))) void* quorbly_mail_module() {
  static platform::core::NoDestructor<platform::mail::LinkedMailModule> module;
  return static_cast<platform::mail::MailModule*>(&module.get());
}
