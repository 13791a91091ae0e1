#pragma once

#include <string_view>

#include "platform/mail/smtp_settings.h"

namespace platform::mail {

// Sends one message, blocking the calling thread: connects over verified TLS (TlsConnection),
// then speaks SMTP through libetpan: greeting, EHLO, AUTH XOAUTH2 with the account's address and
// access token, MAIL FROM, RCPT TO for each recipient, DATA, QUIT. Each wait is bounded by the
// settings' time-out. Addresses and the token are checked before anything is sent, so no value can
// add a command of its own.
class SmtpClient {
 public:
  explicit SmtpClient(SmtpSettings settings, ConnectionLogger logger = {});

  // `message` is the whole message in CRLF lines, as MessageBuilder makes it.
  SmtpResult send(const SmtpEnvelope& envelope, std::string_view message);

 private:
  std::string check(const SmtpEnvelope& envelope) const;

  SmtpSettings settings_;
  ConnectionLogger logger_;
};

}  // namespace platform::mail
