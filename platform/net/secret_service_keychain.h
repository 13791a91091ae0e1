#pragma once

#include <string>

#include "platform/net/keychain.h"

namespace platform::net {

// The keychain of the desktop: the Secret Service (gnome-keyring, KWallet, ...) through libsecret.
// Items carry the attributes "service" and "account" under the generic schema, so `secret-tool
// lookup service S account A` finds them too. Items go to the default collection. Calls block
// until the service answers; the service's own failures (not running, locked, refused) come back
// as errors.
class SecretServiceKeychain final : public Keychain {
 public:
  KeychainResult set_password(const std::string& service, const std::string& account,
                              const std::string& password) override;
  KeychainLookup get_password(const std::string& service, const std::string& account) override;
  KeychainResult delete_password(const std::string& service, const std::string& account) override;
};

}  // namespace platform::net
