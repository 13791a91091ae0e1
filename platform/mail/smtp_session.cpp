#include "platform/mail/smtp_session.h"

#include "platform/core/dispatch.h"
#include "platform/mail/smtp_client.h"

namespace platform::mail {

SmtpSession::SmtpSession(SmtpSettings settings) : settings_(std::move(settings)) {}

void SmtpSession::send_message(SmtpEnvelope envelope, std::string message,
                               Completion completion) const {
  core::DispatchQueue::global().async([settings = settings_, logger = logger_,
                                       envelope = std::move(envelope), message = std::move(message),
                                       completion = std::move(completion)]() mutable {
    SmtpResult result = SmtpClient(std::move(settings), std::move(logger)).send(envelope, message);
    core::DispatchQueue::main().async(
        [completion = std::move(completion), result = std::move(result)] { completion(result); });
  });
}

}  // namespace platform::mail
