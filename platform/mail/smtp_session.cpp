#include "platform/mail/smtp_session.h"

#include "platform/core/dispatch.h"

namespace platform::mail {

SmtpSession::SmtpSession(SmtpSettings settings, std::shared_ptr<MailModule> mail)
    : settings_(std::move(settings)), mail_(std::move(mail)) {}

void SmtpSession::send_message(SmtpEnvelope envelope, std::string message,
                               Completion completion) const {
  // On the pool thread the mail module may be loaded first: the main loop never waits for it.
  core::DispatchQueue::global().async([settings = settings_, mail = mail_, logger = logger_,
                                       envelope = std::move(envelope), message = std::move(message),
                                       completion = std::move(completion)]() mutable {
    SmtpResult result = mail->send(settings, logger, envelope, message);
    core::DispatchQueue::main().async(
        [completion = std::move(completion), result = std::move(result)] { completion(result); });
  });
}

}  // namespace platform::mail
