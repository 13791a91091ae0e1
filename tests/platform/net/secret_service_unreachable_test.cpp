/*
 * Checks that SecretServiceKeychain reports failure on write, read and delete when the session bus
 * cannot be reached. It also checks that each error message names the operation, and that the
 * write error never contains the password text.
 */
#include <gtest/gtest.h>

#include "platform/net/secret_service_keychain.h"
#include "tests/support/core/scoped_environment.h"

namespace platform::net {
namespace {

// No session bus at all: every operation reports a failure instead of pretending.
TEST(SecretServiceKeychainUnreachable, EveryOperationReportsTheFailure) {
  // The bus address points at a socket path that does not exist, so any connection attempt fails.
  quorbly::test_support::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS",
                                               "unix:path=/nonexistent/quorbly-test-bus");
  // No value is given for DISPLAY within this scope.
  quorbly::test_support::ScopedEnvironment display("DISPLAY", std::nullopt);
  SecretServiceKeychain keychain;
  auto write = keychain.set_password("QuorblyTest", "a", "secret");
  EXPECT_FALSE(write.success);
  EXPECT_NE(write.error.find("Could not write the keychain item"), std::string::npos)
      << write.error;
  // The write used "secret" as the password, so finding that word in the error would mean the
  // password leaked into the message.
  EXPECT_EQ(write.error.find("secret"), std::string::npos) << "the secret must not be shown";
  auto read = keychain.get_password("QuorblyTest", "a");
  EXPECT_FALSE(read.success);
  EXPECT_NE(read.error.find("Could not read the keychain item"), std::string::npos) << read.error;
  auto removal = keychain.delete_password("QuorblyTest", "a");
  EXPECT_FALSE(removal.success);
  EXPECT_NE(removal.error.find("Could not delete the keychain item"), std::string::npos)
      << removal.error;
}

}  // namespace
}  // namespace platform::net
