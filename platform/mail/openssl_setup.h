#pragma once

namespace platform::mail {

// Sets OpenSSL up once, before its first use, without its clean-up at exit: a worker thread of
// the shared pool that used OpenSSL may still be ending while the process exits, and its
// per-thread clean-up must not meet a library that was already torn down.
class OpenSslSetup {
 public:
  static void ensure();
};

}  // namespace platform::mail
