#pragma once

#include <string_view>

#include "platform/mail/outgoing_message.h"
#include "platform/mail/smtp_settings.h"

namespace platform::mail {

// Everything the application asks of the mail layer, behind one interface. libetpan, OpenSSL and
// libxml2 cost memory at every launch although mail is sent only when a screencast is shared
// through Gmail; the application reaches them only through here, so that they can be loaded at
// the first send (MailModuleLoader). Tests use the mail layer linked in (LinkedMailModule). Every
// operation may be called from any thread.
class MailModule {
 public:
  virtual ~MailModule() = default;

  // The MIME message ready for SMTP (MessageBuilder), or why it cannot be built.
  virtual BuiltMessage build_message(const OutgoingMessage& message) = 0;
  // Sends one message built by build_message, blocking the calling thread (SmtpClient); `logger`
  // is called on that thread.
  virtual SmtpResult send(const SmtpSettings& settings, const ConnectionLogger& logger,
                          const SmtpEnvelope& envelope, std::string_view message) = 0;
};

}  // namespace platform::mail
