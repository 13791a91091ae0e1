/*
 * Runs OpenSSL's one-time setup under std::call_once, so concurrent first callers start it once
 * and all wait for it.
 */
#include "platform/mail/openssl_setup.h"

#include <openssl/ssl.h>

#include <mutex>

namespace platform::mail {

void OpenSslSetup::ensure() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_ssl(
        OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
        nullptr);
  });
}

}  // namespace platform::mail
