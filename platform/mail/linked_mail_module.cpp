/*
 * Implements MailModule by calling the linked MessageBuilder and SmtpClient directly.
 */
#include "platform/mail/linked_mail_module.h"

#include "platform/mail/message_builder.h"
#include "platform/mail/smtp_client.h"

namespace platform::mail {

BuiltMessage LinkedMailModule::build_message(const OutgoingMessage& message) {
  return MessageBuilder::build(message);
}

SmtpResult LinkedMailModule::send(const SmtpSettings& settings, const ConnectionLogger& logger,
                                  const SmtpEnvelope& envelope, std::string_view message) {
  // Each send builds and discards its own SmtpClient, so this object keeps nothing between
  // messages.
  return SmtpClient(settings, logger).send(envelope, message);
}

}  // namespace platform::mail
