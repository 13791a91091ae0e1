/*
 * Tests for MemoryKeychain, an in-memory store of passwords keyed by service and account, and for
 * the process-wide Keychain that can be swapped out. A missing entry is a successful read with no
 * password. Writing again replaces the old value, and deleting twice still succeeds. Injected
 * failures return their own messages and leave stored values as they were. When the default is
 * restored, every operation fails and logs that no keychain is installed.
 */
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/net/memory_keychain.h"

namespace platform::net {
namespace {

TEST(MemoryKeychain, SetGetReplaceDelete) {
  MemoryKeychain keychain;
  // A missing password is a success with nullopt, not an error.
  auto missing = keychain.get_password("S", "a");
  EXPECT_TRUE(missing.success);
  EXPECT_EQ(missing.password, std::nullopt);
  EXPECT_TRUE(keychain.set_password("S", "a", "one").success);
  EXPECT_TRUE(keychain.set_password("S", "b", "two").success);
  EXPECT_TRUE(keychain.set_password("S", "a", "three").success);
  EXPECT_EQ(keychain.get_password("S", "a").password, "three");
  EXPECT_EQ(keychain.get_password("S", "b").password, "two");
  // Entries are kept per service, so account a under T is separate from a under S.
  EXPECT_EQ(keychain.get_password("T", "a").password, std::nullopt);
  EXPECT_TRUE(keychain.delete_password("S", "a").success);
  // Deleting an entry that is already gone still succeeds.
  EXPECT_TRUE(keychain.delete_password("S", "a").success);
  EXPECT_EQ(keychain.size(), 1u);
}

TEST(MemoryKeychain, FailuresAreReportedAndChangeNothing) {
  MemoryKeychain keychain;
  keychain.set_password("S", "a", "kept");
  keychain.fail_writes("locked");
  keychain.fail_reads("gone");
  keychain.fail_deletes("refused");
  auto write = keychain.set_password("S", "a", "new");
  EXPECT_FALSE(write.success);
  EXPECT_EQ(write.error, "locked");
  auto read = keychain.get_password("S", "a");
  EXPECT_FALSE(read.success);
  EXPECT_EQ(read.error, "gone");
  EXPECT_FALSE(keychain.delete_password("S", "a").success);
  // stored() reads around the injected read failure, proving the failed write left the old value.
  EXPECT_EQ(keychain.stored("S", "a"), "kept");
}

TEST(Keychain, StandardCanBeReplacedAndRestored) {
  auto memory = std::make_shared<MemoryKeychain>();
  Keychain::set_standard(memory);
  // standard() returns the very object installed, not a copy.
  EXPECT_EQ(&Keychain::standard(), memory.get());
  Keychain::restore_standard();
  EXPECT_NE(&Keychain::standard(), memory.get());
}

// The application installs the user's keychain; without one nothing is kept or found, and each
// operation says so rather than pretending.
TEST(Keychain, WithoutOneInstalledEveryOperationFailsAndIsLogged) {
  quorbly::test_support::LogCapture log;
  // Restoring first keeps a keychain installed by an earlier test from carrying over.
  Keychain::restore_standard();
  auto write = Keychain::standard().set_password("S", "a", "secret");
  EXPECT_FALSE(write.success);
  EXPECT_EQ(write.error, "No keychain is installed");
  auto read = Keychain::standard().get_password("S", "a");
  EXPECT_FALSE(read.success);
  EXPECT_EQ(read.password, std::nullopt);
  EXPECT_EQ(read.error, "No keychain is installed");
  EXPECT_FALSE(Keychain::standard().delete_password("S", "a").success);
  // Each of the three failed operations logs once.
  EXPECT_EQ(log.logs(), std::vector<std::string>(3, "No keychain is installed"));
}

}  // namespace
}  // namespace platform::net
