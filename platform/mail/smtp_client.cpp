/*
 * Checks SMTP settings and an envelope, opens a TLS connection, and drives one libetpan SMTP
 * session over it to hand over a finished message. send validates everything first, then opens a
 * TlsConnection, wraps it in an EtpanStream, and lets Conversation issue the commands in order,
 * stopping at the first refusal. Each failure becomes one sentence for the user: a broken stream
 * uses the connection's own error text, and any other refusal names the step and quotes the
 * server's last reply.
 */
#include "platform/mail/smtp_client.h"

#include <libetpan/libetpan.h>

#include <memory>

#include "platform/mail/etpan_stream.h"
#include "platform/mail/header_text.h"
#include "platform/mail/tls_connection.h"

namespace platform::mail {

namespace {

struct SessionFree {
  void operator()(mailsmtp* session) const { mailsmtp_free(session); }
};

SmtpResult failure(std::string error) {
  return {false, std::move(error)};
}

// Any byte below 0x20 or equal to 0x7F counts, so CR, LF and tab are refused, while bytes from
// 0x80 up, as in UTF-8 text, pass.
bool has_control_character(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// The server's last reply on one line: "535 Error: ...", or empty when there was none.
std::string last_reply(const mailsmtp* session) {
  // A code of zero or less means no reply was read, which gives the empty result.
  if (session->response_code <= 0) return {};
  std::string reply = std::to_string(session->response_code);
  std::string text = session->response ? session->response : "";
  // A multi-line reply is flattened. With code 535 and text "Error: bad\r\n", the CR and LF become
  // spaces, the trailing spaces are trimmed, and the result is "535 Error: bad".
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  if (!text.empty()) reply += " " + text;
  return reply;
}

// Runs one SMTP session over an open connection.
class Conversation {
 public:
  Conversation(const SmtpSettings& settings, TlsConnection& connection, EtpanStream& stream)
      : settings_(settings), connection_(connection), stream_(stream) {}

  SmtpResult run(const SmtpEnvelope& envelope, std::string_view message) {
    // The session is freed when run returns on any path; session_ keeps a raw pointer so failed
    // can read the last reply.
    std::unique_ptr<mailsmtp, SessionFree> session(mailsmtp_new(0, nullptr));
    if (!session) return failure("Not enough memory to send the e-mail.");
    session_ = session.get();
    // The EtpanStream wraps the TLS connection as a libetpan stream; mailsmtp_connect hands it to
    // the session and reads the server's greeting.
    mailstream* stream = stream_.open();
    if (!stream) return failure("Not enough memory to send the e-mail.");

    // On failure libetpan closes the stream itself.
    int r = mailsmtp_connect(session_, stream);
    if (r != MAILSMTP_NO_ERROR) return failed(r, "refused the connection");

    r = mailesmtp_ehlo(session_);
    // A server that refuses EHLO gets HELO instead; after a stream error the connection is gone,
    // so HELO is not tried.
    if (r != MAILSMTP_NO_ERROR && r != MAILSMTP_ERROR_STREAM) r = mailsmtp_helo(session_);
    if (r != MAILSMTP_NO_ERROR) return failed(r, "refused the greeting");

    // Sent data is hidden from the trace while the sign-in carries the token, and again while the
    // message body goes out; it is shown again right after each step, whatever its result.
    stream_.set_sent_data_hidden(true);
    r = mailsmtp_oauth2_authenticate(session_, settings_.username.c_str(),
                                     settings_.oauth2_token.c_str());
    stream_.set_sent_data_hidden(false);
    if (r != MAILSMTP_NO_ERROR) {
      return failed(r, "did not accept the sign-in of " + settings_.username);
    }

    // MAIL FROM, RCPT TO and DATA use the envelope's bare addresses, which check has already
    // accepted; the first refused recipient ends the session.
    r = mailsmtp_mail(session_, envelope.from.c_str());
    if (r != MAILSMTP_NO_ERROR) return failed(r, "refused the sender " + envelope.from);
    for (const std::string& recipient : envelope.recipients) {
      r = mailsmtp_rcpt(session_, recipient.c_str());
      if (r != MAILSMTP_NO_ERROR) return failed(r, "refused the recipient " + recipient);
    }
    r = mailsmtp_data(session_);
    if (r != MAILSMTP_NO_ERROR) return failed(r, "refused the message");
    stream_.set_sent_data_hidden(true);
    r = mailsmtp_data_message(session_, message.data(), message.size());
    stream_.set_sent_data_hidden(false);
    if (r != MAILSMTP_NO_ERROR) return failed(r, "refused the message");

    mailsmtp_quit(session_);  // the message is accepted: QUIT's fate does not matter
    return {true, {}};
  }

 private:
  // Builds the one sentence the user sees. A stream error means the transport broke, so the
  // connection's own text, such as a time-out or a closed connection, is preferred, and a generic
  // sentence is used when the connection recorded none.
  SmtpResult failed(int code, const std::string& what) {
    if (code == MAILSMTP_ERROR_STREAM) {
      if (!connection_.error().empty()) return failure(connection_.error());
      return failure("The connection to the mail server " + settings_.host + " was lost.");
    }
    std::string text = "The mail server " + settings_.host + " " + what;
    std::string reply = last_reply(session_);
    if (!reply.empty()) text += ": " + reply;
    if (text.back() != '.') text += '.';
    return failure(text);
  }

  const SmtpSettings& settings_;
  TlsConnection& connection_;
  EtpanStream& stream_;
  mailsmtp* session_ = nullptr;
};

}  // namespace

SmtpClient::SmtpClient(SmtpSettings settings, ConnectionLogger logger)
    : settings_(std::move(settings)), logger_(std::move(logger)) {}

// Checks run in this order and the first failure is returned as a sentence; an empty string means
// every check passed.
std::string SmtpClient::check(const SmtpEnvelope& envelope) const {
  // An empty host and a host holding a control character get the same text.
  if (settings_.host.empty() || has_control_character(settings_.host)) {
    return "No mail server is set.";
  }
  if (!HeaderText::is_valid_address(settings_.username)) {
    return "\"" + settings_.username + "\" is not a valid e-mail address.";
  }
  // An empty token is tested before control characters, so a missing token gets its own message.
  if (settings_.oauth2_token.empty()) return "There is no access token to sign in with.";
  if (has_control_character(settings_.oauth2_token)) return "The access token is not valid.";
  if (!HeaderText::is_valid_address(envelope.from)) {
    return "\"" + envelope.from + "\" is not a valid e-mail address.";
  }
  if (envelope.recipients.empty()) return "The message has no recipient.";
  for (const std::string& recipient : envelope.recipients) {
    if (!HeaderText::is_valid_address(recipient)) {
      return "\"" + recipient + "\" is not a valid e-mail address.";
    }
  }
  return {};
}

SmtpResult SmtpClient::send(const SmtpEnvelope& envelope, std::string_view message) {
  if (std::string error = check(envelope); !error.empty()) return failure(error);

  // The TLS layer gets the same time-out as the SMTP waits, so connecting, the handshake and each
  // read are bounded by settings_.timeout.
  TlsOptions options{settings_.host, settings_.port, settings_.timeout, settings_.trust_store};
  TlsOpenResult opened = TlsConnection::open(options);
  if (!opened.connection) {
    // A connection that cannot be opened is also passed to the logger as an error line, when a
    // logger is set.
    if (logger_) logger_(ConnectionLogType::error, opened.error);
    return failure(opened.error);
  }
  // The session is ended before the stream and the connection it runs on.
  EtpanStream stream(*opened.connection, logger_);
  stream.add_secret(settings_.oauth2_token);
  // The Conversation is a temporary that ends with this statement. After that, stream is destroyed
  // before opened, because it was declared later, so the stream never outlives the connection it
  // uses.
  return Conversation(settings_, *opened.connection, stream).run(envelope, message);
}

}  // namespace platform::mail
