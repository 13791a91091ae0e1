#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform::net {

// The outcome of a keychain write or delete: success, or the reason it failed.
struct KeychainResult {
  bool success = false;
  std::string error;

  static KeychainResult ok() { return {true, {}}; }
  static KeychainResult failure(std::string error) { return {false, std::move(error)}; }
};

// The outcome of a keychain read. A successful read finds the secret or finds no item; a failed
// one (the keychain could not be reached or refused) says why.
struct KeychainLookup {
  bool success = false;
  std::optional<std::string> password;
  std::string error;
};

// Generic-password items by service and account. Secrets are never logged.
class Keychain {
 public:
  virtual ~Keychain() = default;

  // Creates the item or replaces its secret.
  virtual KeychainResult set_password(const std::string& service, const std::string& account,
                                      const std::string& password) = 0;
  virtual KeychainLookup get_password(const std::string& service, const std::string& account) = 0;
  // Deleting an item that does not exist succeeds.
  virtual KeychainResult delete_password(const std::string& service,
                                         const std::string& account) = 0;

  // The user's keychain: the one the application (or a test) installed. Until one is, every
  // operation fails with "No keychain is installed".
  static Keychain& standard();
  static void set_standard(std::shared_ptr<Keychain> keychain);
  // Back to no keychain installed.
  static void restore_standard();
};

}  // namespace platform::net
