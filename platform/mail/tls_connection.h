#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::mail {

struct TlsOptions {
  std::string host;
  std::uint16_t port = 0;
  // How long any one step (connecting, the handshake, each read or write) may wait.
  std::chrono::milliseconds timeout{4000};
  // A PEM file of the certificate authorities to trust; empty for the system's trust store.
  std::string trust_store;
};

struct TlsOpenResult;

// A TLS client connection made with OpenSSL from the first byte. The server's certificate chain
// is verified against the trust store and its names against the host during the handshake, and
// checked again before open() returns: an untrusted or mismatched server never receives a byte
// of application data. Every wait is bounded by the time-out.
class TlsConnection {
 public:
  static TlsOpenResult open(const TlsOptions& options);
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  // Reads what has arrived, waiting up to the time-out for something. Returns the byte count,
  // 0 when the server closed the connection, or -1 on failure (see error()).
  long read(void* buffer, std::size_t size);
  // Writes everything or fails: returns `size`, or -1 (see error()).
  long write(const void* data, std::size_t size);
  // Why the last read or write failed.
  const std::string& error() const { return error_; }
  int fd() const { return fd_; }
  const std::string& host() const { return options_.host; }

 private:
  struct Tls;
  explicit TlsConnection(TlsOptions options);
  std::string connect_socket();
  std::string handshake();
  std::string timed_out_text() const;

  TlsOptions options_;
  int fd_ = -1;
  std::unique_ptr<Tls> tls_;
  std::string error_;
};

struct TlsOpenResult {
  std::unique_ptr<TlsConnection> connection;  // null on failure
  std::string error;
};

}  // namespace platform::mail
