/*
 * Sends a share e-mail in three steps: send_email refreshes the user's Google token,
 * send_refreshed then builds an SMTP session and the MIME message, and the session delivers it and
 * reports through the caller's callback. build_smtp_session and build_message read the signed-in
 * user and its Google authorisation from the shared UserSession at the moment they run, so they
 * must follow the refresh. Each failure path logs its text and calls the callback with false.
 * mailbox_of splits recipient texts for both the message headers and the SMTP envelope.
 */
#include "app/api/email_sender.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "app/lib/config.h"
#include "app/models/google_auth.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "platform/core/event_loop.h"
#include "platform/core/log.h"

namespace quorbly {

namespace {

using platform::mail::BuiltMessage;
using platform::mail::Mailbox;
using platform::mail::SmtpResult;

// Any value that is not a JSON string, null included, gives an empty text, so a user without a
// name or address yields empty fields rather than a throw from get.
std::string text_of(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Strips spaces and tabs from both ends: for "  x " the first and last non-blank are both at 2, so
// the length is 1; an all-blank text gives an empty view.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";  // line breaks stay, to be refused
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Logs the raw description, then hands the callback the same text behind a fixed prefix, so the
// user sees why the Google step failed.
void refresh_failed(const std::string& description, const EmailSender::Callback& callback) {
  platform::core::system_log("Error refreshing with Google!");
  platform::core::system_log(description);
  callback(false, "Could not connect with Google: " + description);
}

}  // namespace

void EmailSender::send_email(const Email& email, Callback callback) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  std::shared_ptr<GoogleAuth> google_auth = session_.google_auth();
  if (!google_auth) {
    // Reported from the main queue, as a refresh's outcome would be.
    platform::core::EventLoop::main().post([callback = std::move(callback)] {
      refresh_failed("the account is not signed in with Google", callback);
    });
    return;
  }
  // Each send keeps its own e-mail: a second send while a refresh runs (from another sharing
  // screen) must neither replace this one's message nor find none.
  google_auth->refresh(
      platform::core::bind_weak(weak_factory_.get_weak_ptr(),
                                [email, callback = std::move(callback)](
                                    EmailSender& self, const std::optional<std::string>& error) {
                                  if (error) {
                                    refresh_failed(*error, callback);
                                    return;
                                  }
                                  self.send_refreshed(email, callback);
                                }));
}

// Runs only after a successful refresh, so the access token that build_smtp_session reads is the
// one the refresh left.
void EmailSender::send_refreshed(const Email& email, Callback callback) {
  platform::mail::SmtpSession session = build_smtp_session();
  BuiltMessage message = build_message(email);
  if (!message.ok) {
    platform::core::system_log(message.error);
    callback(false, message.error);
    return;
  }
  // The envelope's sender is the session's username, the user's address; its recipients are the
  // bare addresses of the same recipients the message headers name, with display names dropped.
  platform::mail::SmtpEnvelope envelope{session.settings().username, {}};
  for (const std::string& recipient : email.recipients()) {
    envelope.recipients.push_back(mailbox_of(recipient).address);
  }
  session.send_message(std::move(envelope), std::move(message.data),
                       [callback = std::move(callback)](const SmtpResult& result) {
                         if (!result.ok) {
                           platform::core::system_log(result.error);
                           callback(false, result.error);
                           return;
                         }
                         platform::core::system_log("Email sent");
                         callback(true, std::nullopt);
                       });
}

platform::mail::SmtpSession EmailSender::build_smtp_session() const {
  ServiceSettings config = Config::settings();
  platform::mail::SmtpSettings settings;
  settings.host = config.smtp_host;
  // A configured port outside 1 to 65535 becomes 0 rather than wrapping in the narrowing cast: 587
  // stays 587, 70000 becomes 0.
  settings.port = config.smtp_port > 0 && config.smtp_port <= 65535
                      ? static_cast<std::uint16_t>(config.smtp_port)
                      : 0;
  settings.timeout = SMTP_TIMEOUT;
  settings.trust_store = config.ca_file;
  const UserSession& user_session = session_;
  if (std::shared_ptr<const User> user = user_session.user()) {
    settings.username = text_of(user->email());
  }
  if (std::shared_ptr<GoogleAuth> google_auth = user_session.google_auth()) {
    settings.oauth2_token = google_auth->access_token().value_or("");
  }
  platform::mail::SmtpSession session(std::move(settings), mail_);
  session.set_connection_logger([](platform::mail::ConnectionLogType type, std::string_view data) {
    platform::core::trace("[" + std::string(platform::mail::connection_log_type_name(type)) + "] " +
                          std::string(data));
  });
  return session;
}

BuiltMessage EmailSender::build_message(const Email& email) const {
  platform::mail::OutgoingMessage message;
  if (std::shared_ptr<const User> user = session_.user()) {
    message.from = {text_of(user->name()), text_of(user->email())};
  }
  for (const std::string& recipient : email.recipients()) {
    message.to.push_back(mailbox_of(recipient));
  }
  message.subject = email.subject();
  message.html_body = email.email_body();
  // The date is set only when a main event loop exists; otherwise the message keeps
  // OutgoingMessage's default.
  if (platform::core::EventLoop::has_main()) {
    message.date = platform::core::EventLoop::main().wall_now();
  }
  return mail_->build_message(message);
}

// Splits at the last '<' when the trimmed text ends with '>': "Team <box>" has its '<' at 5 and
// length 10, so the name is "Team" and the address is the 3 characters from 6, "box". Text of any
// other shape is all address with an empty name.
Mailbox EmailSender::mailbox_of(const std::string& coded_recipient) {
  std::string_view text = trimmed(coded_recipient);
  std::size_t open = text.rfind('<');
  if (text.ends_with('>') && open != std::string_view::npos) {
    return {std::string(trimmed(text.substr(0, open))),
            std::string(text.substr(open + 1, text.size() - open - 2))};
  }
  return {"", std::string(text)};
}

}  // namespace quorbly
