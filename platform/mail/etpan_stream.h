#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/mail/smtp_settings.h"

struct _mailstream;

namespace platform::mail {

class TlsConnection;

// Hands a verified TLS connection to libetpan as a mailstream and logs exactly what passes over
// it: what is received, what is sent (unless hidden, or marked private by libetpan) and
// failures. No logged piece ever holds one of the secrets given.
class EtpanStream {
 public:
  EtpanStream(TlsConnection& connection, ConnectionLogger logger);
  EtpanStream(const EtpanStream&) = delete;
  EtpanStream& operator=(const EtpanStream&) = delete;

  // A new mailstream over the connection, owned by whoever closes it (mailstream_close); this
  // object and the connection must outlive it.
  _mailstream* open();

  // While hidden, sent data stays out of the log (credentials, the message body).
  void set_sent_data_hidden(bool hidden) { sent_hidden_ = hidden; }
  void add_secret(std::string secret);

  // Called by the stream driver.
  long read(void* buffer, std::size_t size);
  long write(const void* data, std::size_t size, bool may_be_logged);
  int fd() const;

 private:
  void log(ConnectionLogType type, std::string_view data);

  TlsConnection& connection_;
  ConnectionLogger logger_;
  std::vector<std::string> secrets_;
  bool sent_hidden_ = false;
};

}  // namespace platform::mail
