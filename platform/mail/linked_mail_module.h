#pragma once

#include "platform/mail/mail_module.h"

namespace platform::mail {

// The mail layer linked into the program that uses it: what the loaded module serves, and what
// tests call directly.
class LinkedMailModule final : public MailModule {
 public:
  BuiltMessage build_message(const OutgoingMessage& message) override;
  SmtpResult send(const SmtpSettings& settings, const ConnectionLogger& logger,
                  const SmtpEnvelope& envelope, std::string_view message) override;
};

}  // namespace platform::mail
