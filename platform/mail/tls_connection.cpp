/*
 * Opens a TCP connection to the mail server and runs a verified handshake over it with TLS 1.2 or
 * later. It then offers blocking reads and writes that wait at most the configured time-out. open
 * resolves the host, tries each address with a non-blocking connect, and only then runs handshake,
 * so a connection is returned only when both succeed. OpenSSL reaches the socket through a custom
 * BIO whose read and write report EAGAIN and EINTR as retries. The loops here turn those retries
 * into poll waits against a deadline, and a failing read or write keeps a readable sentence in
 * error_ for the caller.
 */
#include "platform/mail/tls_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/mail/openssl_setup.h"

namespace platform::mail {

namespace {

using Clock = std::chrono::steady_clock;

// Deleters that let unique_ptr free the OpenSSL context, the SSL object and the getaddrinfo list.
struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// A socket BIO that sends with MSG_NOSIGNAL: a server that hangs up must give an error, not a
// SIGPIPE that ends the application.
int bio_write(BIO* bio, const char* data, int size) {
  // Retry flags are cleared first, so a flag left by an earlier call cannot make OpenSSL treat a
  // hard error as a retry; the descriptor lives in the BIO's data pointer, set in handshake.
  BIO_clear_retry_flags(bio);
  auto fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
  // EWOULDBLOCK has the value of EAGAIN on Linux.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    // Marking a retry makes SSL_get_error report SSL_ERROR_WANT_WRITE, which the loops below
    // answer by polling; any other error leaves errno for tls_failure_reason.
    BIO_set_retry_write(bio);
  }
  // n never exceeds size, which is an int, so the cast keeps the value, including -1.
  return static_cast<int>(n);
}

int bio_read(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  auto fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  // recv returning 0 when the peer hangs up passes through with no retry flag, which SSL_read
  // reports as end of stream.
  ssize_t n = ::recv(fd, buffer, static_cast<size_t>(size), 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    BIO_set_retry_read(bio);
  }
  return static_cast<int>(n);
}

// Only flush succeeds; every other control, such as a query for pending bytes, answers 0.
long bio_ctrl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// The BIO is marked ready at creation, since it needs no other setup.
int bio_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// The method table is built once, on first use, by a static initialiser that C++ makes
// thread-safe, and it stays for the rest of the run.
const BIO_METHOD* socket_method() {
  static BIO_METHOD* method = [] {
    // A fresh type index combined with the source/sink flag marks this BIO as an endpoint rather
    // than a filter.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "mail socket");
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    return m;
  }();
  return method;
}

// True for a dotted IPv4 literal or an IPv6 literal; the buffer is sized for an IPv6 address, the
// larger of the two.
bool is_ip_literal(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string seconds_text(std::chrono::milliseconds timeout) {
  char buffer[32];
  // %g drops needless zeros: 4000 ms reads "4 seconds", 1500 ms reads "1.5 seconds", and exactly
  // 1000 ms reads "1 second".
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(timeout.count()) / 1000.0);
  return std::string(buffer) + (timeout == std::chrono::seconds(1) ? " second" : " seconds");
}

// Waits until the socket is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The time left is rounded down to whole milliseconds, so less than one millisecond left
    // counts as passed.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    // One millisecond is added because the rounding can cut up to a millisecond; a poll that times
    // out returns 0, and the next round finds the deadline passed and returns false.
    int r = ::poll(&entry, 1, static_cast<int>(left.count()) + 1);
    if (r > 0) return true;
    // An interrupted poll goes round again with the time that is left.
    if (r < 0 && errno != EINTR) return true;  // let the next call report the error
  }
}

// The first queued OpenSSL error as a reason text, or the system error, or a general text.
std::string tls_failure_reason(int saved_errno) {
  // Only the first queued error is used; the rest are cleared so they cannot show up in a later
  // reason.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code != 0) {
    const char* reason = ERR_reason_error_string(code);
    if (reason) return reason;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
  }
  // With no OpenSSL error, saved_errno, captured right after the failed call, names a system
  // error; when it is zero, the peer closed without one.
  if (saved_errno != 0) return std::strerror(saved_errno);
  return "the connection was closed";
}

}  // namespace

// ctx is declared before ssl, so ssl is freed first, and the SSL frees the BIO it was given in
// handshake.
struct TlsConnection::Tls {
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
  std::unique_ptr<SSL, SslFree> ssl;
};

TlsConnection::TlsConnection(TlsOptions options) : options_(std::move(options)) {}

TlsConnection::~TlsConnection() {
  // The TLS objects are freed before the descriptor is closed, so the SSL never outlives the
  // socket it reads; the check skips close when no socket was kept.
  tls_.reset();
  if (fd_ >= 0) ::close(fd_);
}

// Sets OpenSSL up, then connects and shakes hands in that order; either step's error text comes
// back without a connection, and the half-made object is freed together with any socket it holds.
TlsOpenResult TlsConnection::open(const TlsOptions& options) {
  OpenSslSetup::ensure();
  std::unique_ptr<TlsConnection> connection(new TlsConnection(options));
  if (std::string error = connection->connect_socket(); !error.empty()) {
    return {nullptr, error};
  }
  if (std::string error = connection->handshake(); !error.empty()) return {nullptr, error};
  return {std::move(connection), {}};
}

std::string TlsConnection::timed_out_text() const {
  return "The mail server " + options_.host + " did not answer within " +
         seconds_text(options_.timeout) + ".";
}

// Tries each resolved address in the order returned until one connects. Each address gets a full
// time-out of its own, so three addresses that all hang can take up to three time-outs.
std::string TlsConnection::connect_socket() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_ADDRCONFIG returns IPv4 or IPv6 addresses only when the machine has an address of that
  // family configured.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  std::string port = std::to_string(options_.port);
  int r = ::getaddrinfo(options_.host.c_str(), port.c_str(), &hints, &found);
  std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);
  if (r != 0 || !found) {
    return "Could not find the mail server " + options_.host + ": " + gai_strerror(r) + ".";
  }
  std::string last_error;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // The socket is non-blocking so poll can bound the connect, and close-on-exec keeps it out of
    // child processes.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = std::strerror(errno);
      continue;
    }
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      // EINPROGRESS is the normal answer of a non-blocking connect; once the socket turns
      // writable, the outcome is read from SO_ERROR.
      if (error == EINPROGRESS) {
        if (wait_for(fd, POLLOUT, Clock::now() + options_.timeout)) {
          socklen_t length = sizeof error;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        } else {
          // A socket that never turned writable within the time-out counts as ETIMEDOUT.
          error = ETIMEDOUT;
        }
      }
    }
    if (error == 0) {
      fd_ = fd;
      return {};
    }
    ::close(fd);
    // A time-out is stored as empty text, so when the last address tried timed out the result is
    // the time-out sentence. For example, a refused first address followed by a timed-out second
    // gives timed_out_text().
    last_error = error == ETIMEDOUT ? "" : std::strerror(error);
  }
  if (last_error.empty()) return timed_out_text();
  return "Could not connect to the mail server " + options_.host + ": " + last_error + ".";
}

// Builds a client context that requires TLS 1.2 or later and peer verification, and ties it to the
// socket through the custom BIO. It then sets the name the certificate must match and runs
// SSL_connect until it completes or the deadline passes. Returns empty on success.
std::string TlsConnection::handshake() {
  const std::string failed =
      "The secure connection to the mail server " + options_.host + " failed: ";
  // Errors left from earlier OpenSSL use on this thread are cleared, so tls_failure_reason reports
  // this call's error.
  ERR_clear_error();
  tls_ = std::make_unique<Tls>();
  tls_->ctx.reset(SSL_CTX_new(TLS_client_method()));
  if (!tls_->ctx) return failed + tls_failure_reason(0) + ".";
  SSL_CTX* ctx = tls_->ctx.get();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // An empty trust_store uses OpenSSL's default locations; otherwise only the given PEM file is
  // trusted.
  int loaded = options_.trust_store.empty()
                   ? SSL_CTX_set_default_verify_paths(ctx)
                   : SSL_CTX_load_verify_locations(ctx, options_.trust_store.c_str(), nullptr);
  if (loaded != 1) {
    return "The trusted certificates could not be loaded: " + tls_failure_reason(0) + ".";
  }
  // SSL_VERIFY_PEER with no callback makes SSL_connect fail on a chain that does not verify.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);

  tls_->ssl.reset(SSL_new(ctx));
  // The BIO is made only when SSL_new succeeded; a null from either gives the same failure.
  BIO* bio = tls_->ssl ? BIO_new(socket_method()) : nullptr;
  if (!bio) return failed + tls_failure_reason(0) + ".";
  // The descriptor is stored as the BIO's data pointer, which bio_read and bio_write cast back.
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd_)));
  SSL* ssl = tls_->ssl.get();
  // One BIO serves both directions; the SSL takes it over and frees it.
  SSL_set_bio(ssl, bio, bio);
  const std::string& host = options_.host;
  // An IP literal is matched against the certificate's IP addresses and is not sent as SNI; a host
  // name is sent as SNI and also set as the name the certificate must carry.
  bool names_set = is_ip_literal(host)
                       ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
                       : SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                             SSL_set1_host(ssl, host.c_str()) == 1;
  if (!names_set) return failed + tls_failure_reason(0) + ".";

  // One deadline covers the whole handshake, however many rounds of waiting it takes.
  auto deadline = Clock::now() + options_.timeout;
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int r = SSL_connect(ssl);
    if (r == 1) break;
    // errno is saved at once, since SSL_get_error and later calls may change it.
    int saved_errno = errno;
    int reason = SSL_get_error(ssl, r);
    // WANT_READ or WANT_WRITE means the non-blocking socket would block; the loop polls for that
    // direction and retries.
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
      if (!wait_for(fd_, reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
        return timed_out_text();
      }
      continue;
    }
    // A failed verification is reported with the certificate's own reason, such as an expired
    // certificate or a name mismatch, rather than the general handshake text.
    long verified = SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) {
      ERR_clear_error();
      return "The certificate of the mail server " + host +
             " could not be verified: " + X509_verify_cert_error_string(verified) + ".";
    }
    return failed + tls_failure_reason(saved_errno) + ".";
  }
  // The handshake already refused a bad chain or name; this keeps it so whatever the settings.
  long verified = SSL_get_verify_result(ssl);
  // The verify result is X509_V_OK when the server sent no certificate at all, so a missing
  // certificate is refused as well.
  if (!SSL_get0_peer_certificate(ssl) || verified != X509_V_OK) {
    return "The certificate of the mail server " + host +
           " could not be verified: " + X509_verify_cert_error_string(verified) + ".";
  }
  return {};
}

// Returns as soon as any bytes arrive: a positive count, 0 when the server closed the connection,
// or -1 with error_ set. One deadline, taken when the call starts, bounds all its waiting.
long TlsConnection::read(void* buffer, std::size_t size) {
  if (!tls_ || !tls_->ssl) return -1;
  SSL* ssl = tls_->ssl.get();
  auto deadline = Clock::now() + options_.timeout;
  // SSL_read takes an int, so a request is capped at 1 MiB: asking for 3 MiB reads at most 1048576
  // bytes, and a later read gets the rest.
  int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int r = SSL_read(ssl, buffer, chunk);
    if (r > 0) return r;
    int saved_errno = errno;
    int reason = SSL_get_error(ssl, r);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
      if (!wait_for(fd_, reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
        error_ = timed_out_text();
        return -1;
      }
      continue;
    }
    // These are the ways OpenSSL reports a peer that hangs up: a close_notify alert, a system-call
    // error with errno still 0, or an unexpected-EOF error. All three count as a closed
    // connection, not as a failure.
    if (reason == SSL_ERROR_ZERO_RETURN || (reason == SSL_ERROR_SYSCALL && saved_errno == 0) ||
        (reason == SSL_ERROR_SSL &&
         ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
      ERR_clear_error();
      error_ = "The mail server " + options_.host + " closed the connection.";
      // 0 tells the caller the stream ended, while error_ still holds a readable reason.
      return 0;
    }
    error_ = "The connection to the mail server " + options_.host +
             " failed: " + tls_failure_reason(saved_errno) + ".";
    return -1;
  }
}

// Writes all `size` bytes and returns size, or returns -1 with error_ set.
long TlsConnection::write(const void* data, std::size_t size) {
  if (!tls_ || !tls_->ssl) return -1;
  SSL* ssl = tls_->ssl.get();
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  auto deadline = Clock::now() + options_.timeout;
  while (done < size) {
    // Each SSL_write gets at most 1 MiB, since its length is an int.
    int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1 << 20));
    ERR_clear_error();
    errno = 0;
    int r = SSL_write(ssl, bytes + done, chunk);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      // The deadline restarts after every bit of progress, so the time-out bounds each stall
      // rather than the whole write; a large body on a slow link may take longer than the time-out
      // in all.
      deadline = Clock::now() + options_.timeout;
      continue;
    }
    int saved_errno = errno;
    int reason = SSL_get_error(ssl, r);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
      if (!wait_for(fd_, reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
        error_ = "Could not send to the mail server " + options_.host + " within " +
                 seconds_text(options_.timeout) + ".";
        return -1;
      }
      continue;
    }
    error_ = "The connection to the mail server " + options_.host +
             " failed: " + tls_failure_reason(saved_errno) + ".";
    return -1;
  }
  return static_cast<long>(size);
}

}  // namespace platform::mail
