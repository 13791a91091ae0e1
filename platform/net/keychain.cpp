#include "platform/net/keychain.h"

#include <mutex>

#include "platform/net/secret_service_keychain.h"

namespace platform::net {

namespace {

std::mutex standard_mutex;

std::shared_ptr<Keychain>& standard_keychain() {
  static std::shared_ptr<Keychain> keychain;
  return keychain;
}

}  // namespace

Keychain& Keychain::standard() {
  std::lock_guard lock(standard_mutex);
  auto& keychain = standard_keychain();
  if (!keychain) keychain = std::make_shared<SecretServiceKeychain>();
  return *keychain;
}

void Keychain::set_standard(std::shared_ptr<Keychain> keychain) {
  std::lock_guard lock(standard_mutex);
  standard_keychain() = std::move(keychain);
}

void Keychain::restore_standard() {
  set_standard(nullptr);
}

}  // namespace platform::net
