#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mail {

// One SMTP session: TLS from the first byte, signed in with XOAUTH2.
struct SmtpSettings {
  std::string host;
  std::uint16_t port = 465;
  // How long connecting, the TLS handshake and each wait for the server may take.
  std::chrono::milliseconds timeout{4000};
  std::string username;      // the account's e-mail address
  std::string oauth2_token;  // the access token; never logged
  // A PEM file of the certificate authorities to trust; empty for the system's trust store.
  std::string trust_store;
};

// Who the message is from and to, as SMTP sees it: bare addresses.
struct SmtpEnvelope {
  std::string from;
  std::vector<std::string> recipients;
};

struct SmtpResult {
  bool ok = false;
  std::string error;  // empty on success
};

// What passes over the connection, for a trace. Sign-in data and message bodies never reach it.
enum class ConnectionLogType { received, sent, error };

std::string_view connection_log_type_name(ConnectionLogType type);

// Called on the connection's thread.
using ConnectionLogger = std::function<void(ConnectionLogType type, std::string_view data)>;

}  // namespace platform::mail
