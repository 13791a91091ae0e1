#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/mail/mail_module.h"
#include "platform/mail/smtp_settings.h"

namespace platform::mail {

// An SMTP session as the application uses it: settings made once per send, the send itself on a
// thread of the shared pool (the mail module's SmtpClient), and its completion on the main queue.
class SmtpSession {
 public:
  using Completion = std::function<void(const SmtpResult& result)>;

  // Sends through `mail`, which the send keeps until it has ended.
  SmtpSession(SmtpSettings settings, std::shared_ptr<MailModule> mail);

  // Called on the connection's thread with each piece that passes (see ConnectionLogger).
  void set_connection_logger(ConnectionLogger logger) { logger_ = std::move(logger); }
  const SmtpSettings& settings() const { return settings_; }

  // Starts sending; the completion runs once, on the main queue.
  void send_message(SmtpEnvelope envelope, std::string message, Completion completion) const;

 private:
  SmtpSettings settings_;
  std::shared_ptr<MailModule> mail_;
  ConnectionLogger logger_;
};

}  // namespace platform::mail
