#include "platform/net/keychain.h"

#include <mutex>

#include "platform/core/log.h"

namespace platform::net {

namespace {

// Stands in until the application installs its keychain: every operation fails and says why.
class MissingKeychain final : public Keychain {
 public:
  KeychainResult set_password(const std::string&, const std::string&, const std::string&) override {
    return KeychainResult::failure(missing());
  }
  KeychainLookup get_password(const std::string&, const std::string&) override {
    return {false, std::nullopt, missing()};
  }
  KeychainResult delete_password(const std::string&, const std::string&) override {
    return KeychainResult::failure(missing());
  }

 private:
  static std::string missing() {
    const std::string error = "No keychain is installed";
    core::system_log(error);
    return error;
  }
};

std::mutex standard_mutex;

std::shared_ptr<Keychain>& standard_keychain() {
  static std::shared_ptr<Keychain> keychain;
  return keychain;
}

}  // namespace

Keychain& Keychain::standard() {
  std::lock_guard lock(standard_mutex);
  auto& keychain = standard_keychain();
  if (!keychain) keychain = std::make_shared<MissingKeychain>();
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
