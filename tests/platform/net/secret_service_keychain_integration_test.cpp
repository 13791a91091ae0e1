/*
 * Exercises SecretServiceKeychain against the shared Secret Service session from the test support.
 * Secrets of many shapes round-trip, items are keyed by service and account, and reading or
 * deleting a missing item succeeds with no password. Items are also readable by the external
 * secret-tool program. Two separate tests lock the session's collection: one checks that a locked
 * item reads as a failure rather than as missing. The other runs Keychain::in_turn work to check
 * ordering, worker threads, main-queue answers and the waiting notices.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <thread>

#include "platform/net/secret_service_keychain.h"
#include "tests/support/child_process.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/secret_service_session.h"

namespace platform::net {
namespace {

using quorbly::test_support::SecretServiceSession;

// Despite its name this asserts, so a failed call ends the test and prints the keychain's error.
#define EXPECT_OK(call)                            \
  do {                                             \
    auto result_ = (call);                         \
    ASSERT_TRUE(result_.success) << result_.error; \
  } while (false)

class SecretServiceKeychainTest : public ::testing::Test {
 protected:
  // Every test here needs the shared session; if it could not start, its error is shown.
  void SetUp() override {
    auto& session = SecretServiceSession::shared();
    ASSERT_TRUE(session.ok()) << session.error();
  }
  SecretServiceKeychain keychain;
};

TEST_F(SecretServiceKeychainTest, SecretsRoundTrip) {
  // The secrets include separator characters, non-ASCII UTF-8, a newline, 64 KiB and the empty
  // string, each written over the same item.
  const std::vector<std::string> secrets = {
      "plain",
      "name=A-&email=a@b.c-&password=x=y",
      "päss wörd ✓",
      "line one\nline two",
      std::string(65536, 'x'),
      "",
  };
  for (const auto& secret : secrets) {
    auto stored = keychain.set_password("QuorblyTest", "roundtrip", secret);
    ASSERT_TRUE(stored.success) << stored.error;
    auto read = keychain.get_password("QuorblyTest", "roundtrip");
    ASSERT_TRUE(read.success) << read.error;
    // Only the first 40 characters are printed, so the 64 KiB case keeps the failure message
    // short.
    EXPECT_EQ(read.password, secret) << secret.substr(0, 40);
  }
}

TEST_F(SecretServiceKeychainTest, ItemsAreKeptApartByServiceAndAccount) {
  EXPECT_OK(keychain.set_password("QuorblyTest", "one", "1"));
  EXPECT_OK(keychain.set_password("QuorblyTest", "two", "2"));
  EXPECT_OK(keychain.set_password("OtherService", "one", "3"));
  EXPECT_EQ(keychain.get_password("QuorblyTest", "one").password, "1");
  EXPECT_EQ(keychain.get_password("QuorblyTest", "two").password, "2");
  EXPECT_EQ(keychain.get_password("OtherService", "one").password, "3");
  // Replacing one item must leave the item under the other account unchanged.
  EXPECT_OK(keychain.set_password("QuorblyTest", "one", "replaced"));
  EXPECT_EQ(keychain.get_password("QuorblyTest", "one").password, "replaced");
  EXPECT_EQ(keychain.get_password("QuorblyTest", "two").password, "2");
}

TEST_F(SecretServiceKeychainTest, MissingItemsAreNoError) {
  auto read = keychain.get_password("QuorblyTest", "never-stored");
  EXPECT_TRUE(read.success) << read.error;
  EXPECT_EQ(read.password, std::nullopt);
  EXPECT_TRUE(keychain.delete_password("QuorblyTest", "never-stored").success);
}

TEST_F(SecretServiceKeychainTest, DeleteRemovesOnlyThatItem) {
  EXPECT_OK(keychain.set_password("QuorblyTest", "gone", "x"));
  EXPECT_OK(keychain.set_password("QuorblyTest", "stays", "y"));
  EXPECT_OK(keychain.delete_password("QuorblyTest", "gone"));
  EXPECT_EQ(keychain.get_password("QuorblyTest", "gone").password, std::nullopt);
  EXPECT_EQ(keychain.get_password("QuorblyTest", "stays").password, "y");
}

TEST_F(SecretServiceKeychainTest, ItemsAreVisibleToOtherSecretServiceClients) {
  EXPECT_OK(keychain.set_password("QuorblyTest", "shared", "seen-by-secret-tool"));
  auto tool = quorbly::test_support::find_program("secret-tool");
  // Skipped when secret-tool is absent, after the write has already been checked.
  if (tool.empty()) GTEST_SKIP() << "secret-tool is not installed";
  auto out = quorbly::test_support::make_temp_dir("secret-tool") / "out";
  // The child gets the session's environment so it talks to the same service; its output goes to
  // `out`.
  quorbly::test_support::ChildProcess lookup(
      {tool, "lookup", "service", "QuorblyTest", "account", "shared"},
      SecretServiceSession::shared().environment(), out);
  ASSERT_EQ(lookup.wait(std::chrono::seconds(30)), 0);
  std::ifstream file(out);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Exact match: the looked-up secret is expected with nothing added.
  EXPECT_EQ(text, "seen-by-secret-tool");
}

// An item behind a locked collection whose unlock went unanswered is no missing item: a caller
// told "nothing stored" would drop the user's stored sign-in.
TEST(SecretServiceKeychainLocked, AnItemLeftLockedIsAFailureNotAMissingItem) {
  auto& session = SecretServiceSession::shared();
  ASSERT_TRUE(session.ok()) << session.error();
  SecretServiceKeychain keychain;
  ASSERT_TRUE(keychain.set_password("QuorblyTest", "locked-read", "kept").success);
  // The item is written first and locked afterwards, so it exists but cannot be read.
  ASSERT_TRUE(session.lock());
  auto read = keychain.get_password("QuorblyTest", "locked-read");
  EXPECT_FALSE(read.success);
  EXPECT_EQ(read.password, std::nullopt);
  EXPECT_FALSE(read.error.empty());
  // Even while locked, an item that was never stored still reads as missing without error.
  auto missing = keychain.get_password("QuorblyTest", "never-stored-while-locked");
  EXPECT_TRUE(missing.success) << missing.error;
  EXPECT_EQ(missing.password, std::nullopt);
}

// Work handed to the keychain runs off the calling thread, one piece at a time in the order given,
// and answers on the main queue; the keychain says while it is waited for. A locked collection
// (no prompter on this bus to unlock it) refuses the write instead of holding anyone.
TEST(SecretServiceKeychainInTurn, RunsOffTheMainThreadInOrderAndSaysWhileWaitedFor) {
  auto& session = SecretServiceSession::shared();
  ASSERT_TRUE(session.ok()) << session.error();
  core::TestEventLoop loop;
  auto keychain = std::make_shared<SecretServiceKeychain>();
  std::vector<bool> waiting_notices;
  keychain->set_on_waiting_changed([&](bool waiting) { waiting_notices.push_back(waiting); });
  quorbly::test_support::ScopedService<Keychain> installed(&Keychain::set_standard, keychain);

  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> answers;
  std::vector<std::thread::id> worker_threads;
  // Records the worker thread of each piece; answers are collected as the main loop delivers them.
  auto step = [&](std::function<std::string()> work) {
    Keychain::in_turn<std::string>(
        [&, work](Keychain&) {
          worker_threads.push_back(std::this_thread::get_id());
          return work();
        },
        [&](std::string answer) { answers.push_back(std::move(answer)); });
  };
  step([&] { return keychain->set_password("QuorblyTest", "turn", "first").success ? "w" : "!"; });
  step([&] { return keychain->get_password("QuorblyTest", "turn").password.value_or("none"); });
  step([&] { return keychain->delete_password("QuorblyTest", "turn").success ? "d" : "!"; });
  step([&] { return keychain->get_password("QuorblyTest", "turn").password.value_or("none"); });
  // Nothing is answered before the loop runs, and the keychain already reports being waited for.
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(keychain->is_waited_for());
  ASSERT_TRUE(loop.run_until([&] { return answers.size() == 4; }));
  // Write, read, delete, read, answered in the order given.
  EXPECT_EQ(answers, (std::vector<std::string>{"w", "first", "d", "none"}));
  for (auto id : worker_threads)
    EXPECT_NE(id, main_thread);
  EXPECT_FALSE(keychain->is_waited_for());
  // One true when work was first queued and one false when it drained, not one pair per step.
  EXPECT_EQ(waiting_notices, (std::vector<bool>{true, false}));

  // With no prompter to unlock it, the locked collection refuses the write instead of blocking.
  ASSERT_TRUE(session.lock());
  std::optional<KeychainResult> locked_write;
  Keychain::in_turn<KeychainResult>(
      [&](Keychain& turn) { return turn.set_password("QuorblyTest", "turn", "locked"); },
      [&](KeychainResult result) { locked_write = result; });
  ASSERT_TRUE(loop.run_until([&] { return locked_write.has_value(); }));
  EXPECT_FALSE(locked_write->success);
  EXPECT_FALSE(locked_write->error.empty());
}

}  // namespace
}  // namespace platform::net
