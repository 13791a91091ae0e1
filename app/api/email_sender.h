#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/email.h"
#include "platform/core/sequence_checker.h"
#include "platform/core/weak_ptr.h"
#include "platform/mail/mail_module.h"
#include "platform/mail/outgoing_message.h"
#include "platform/mail/smtp_session.h"

namespace quorbly {

class UserSession;

// Sends a rendered share e-mail from the signed-in Google account through Google's SMTP server:
// refreshes the access token, builds the MIME message and sends it over TLS with XOAUTH2.
class EmailSender {
 public:
  // Called once, on the main thread: true and nothing when the server accepted the message, else
  // false and the failure's text.
  using Callback = std::function<void(bool success, const std::optional<std::string>& error)>;

  static constexpr std::chrono::seconds SMTP_TIMEOUT{4};

  // Sends as the session's user, through `mail` (builds the messages and speaks SMTP).
  EmailSender(const UserSession& session, std::shared_ptr<platform::mail::MailModule> mail)
      : session_(session), mail_(std::move(mail)) {}
  EmailSender(const EmailSender&) = delete;
  EmailSender& operator=(const EmailSender&) = delete;

  // Call on the main thread. Sends may overlap; each calls back once for its own e-mail.
  void send_email(const Email& email, Callback callback);

  // A new session to Google's SMTP server, signed in as the session's user with its Google access
  // token, tracing its connection to standard output.
  platform::mail::SmtpSession build_smtp_session() const;
  // The message from the signed-in user to the e-mail's recipients (or why it cannot be built).
  platform::mail::BuiltMessage build_message(const Email& email) const;

  // A coded recipient text ("name <address>", or a bare address) as a name and an address.
  static platform::mail::Mailbox mailbox_of(const std::string& coded_recipient);

 private:
  void send_refreshed(const Email& email, Callback callback);

  const UserSession& session_;
  const std::shared_ptr<platform::mail::MailModule> mail_;
  platform::core::SequenceChecker sequence_checker_;
  platform::core::WeakPtrFactory<EmailSender> weak_factory_{this};
};

}  // namespace quorbly
