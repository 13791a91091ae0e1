/*
 * Adapts a TlsConnection to libetpan's low-level stream interface. A static driver table finds the
 * EtpanStream through the low stream's data pointer and forwards reads, writes and the descriptor
 * to it. open() joins that table and this object into a buffered mailstream. Every byte then
 * passes through read and write, which send the traffic to log; log drops pieces that are empty or
 * that contain a registered secret.
 */
#include "platform/mail/etpan_stream.h"

#include <libetpan/libetpan.h>

#include <cstdlib>

#include "platform/mail/tls_connection.h"

namespace platform::mail {

namespace {

// open() sets the low stream's data to the EtpanStream, so this cast holds for every low stream
// made with this driver.
EtpanStream& stream_of(mailstream_low* low) {
  return *static_cast<EtpanStream*>(low->data);
}

ssize_t driver_read(mailstream_low* low, void* buffer, size_t size) {
  return stream_of(low).read(buffer, size);
}

ssize_t driver_write(mailstream_low* low, const void* data, size_t size) {
  // libetpan clears `privacy` around data it considers private.
  return stream_of(low).write(data, size, low->privacy != 0);
}

// The connection is closed by its owner; the stream only lets go of it.
int driver_close(mailstream_low*) {
  return 0;
}
int driver_get_fd(mailstream_low* low) {
  return stream_of(low).fd();
}
// Frees only the low-level struct; the EtpanStream and the connection stay with their owners.
void driver_free(mailstream_low* low) {
  std::free(low);
}
void driver_cancel(mailstream_low*) {}
struct mailstream_cancel* driver_get_cancel(mailstream_low*) {
  return nullptr;
}
carray* driver_get_certificate_chain(mailstream_low*) {
  return nullptr;
}
// Fills the last three entries of the table; -1 reports failure for each of them.
int driver_idle_not_supported(mailstream_low*) {
  return -1;
}

// The entries follow the field order of mailstream_low_driver, and every stream opened here shares
// this one table.
mailstream_low_driver driver = {
    driver_read,
    driver_write,
    driver_close,
    driver_get_fd,
    driver_free,
    driver_cancel,
    driver_get_cancel,
    driver_get_certificate_chain,
    driver_idle_not_supported,
    driver_idle_not_supported,
    driver_idle_not_supported,
};

// Size of the buffer that mailstream_new puts in front of the driver.
constexpr size_t kBufferSize = 8192;

}  // namespace

EtpanStream::EtpanStream(TlsConnection& connection, ConnectionLogger logger)
    : connection_(connection), logger_(std::move(logger)) {}

mailstream* EtpanStream::open() {
  mailstream_low* low = mailstream_low_new(this, &driver);
  if (!low) return nullptr;
  mailstream* stream = mailstream_new(low, kBufferSize);
  // No mailstream took ownership of the low stream, so it is freed here rather than leaked.
  if (!stream) mailstream_low_free(low);
  return stream;
}

void EtpanStream::add_secret(std::string secret) {
  // Empty secrets are skipped because an empty string is found in every piece, and log would then
  // drop everything.
  if (!secret.empty()) secrets_.push_back(std::move(secret));
}

long EtpanStream::read(void* buffer, std::size_t size) {
  long n = connection_.read(buffer, size);
  // A result of zero or less (end of stream or failure) logs the connection's error text instead,
  // and log skips it when that text is empty.
  if (n > 0) {
    log(ConnectionLogType::received, std::string_view(static_cast<const char*>(buffer), n));
  } else {
    log(ConnectionLogType::error, connection_.error());
  }
  return n;
}

long EtpanStream::write(const void* data, std::size_t size, bool may_be_logged) {
  // Logged before the write, so the data appears in the log even when the write then fails.
  if (may_be_logged && !sent_hidden_) {
    log(ConnectionLogType::sent, std::string_view(static_cast<const char*>(data), size));
  }
  long n = connection_.write(data, size);
  if (n < 0) log(ConnectionLogType::error, connection_.error());
  return n;
}

int EtpanStream::fd() const {
  return connection_.fd();
}

void EtpanStream::log(ConnectionLogType type, std::string_view data) {
  if (!logger_ || data.empty()) return;
  for (const std::string& secret : secrets_) {
    // A piece that holds a whole secret is dropped entirely rather than masked.
    if (data.find(secret) != std::string_view::npos) return;
  }
  logger_(type, data);
}

}  // namespace platform::mail
