/*
 * Runs the user session against a real Secret Service keychain instead of an in-memory one. It
 * signs a user in and checks that the write reports no error and that a stale OAuth item is
 * removed in the keychain's later turn. It then loads the session in a fresh UserSession, as after
 * a restart, and logs out, expecting the stored item to be gone. Keychain calls answer on the
 * event loop, so the test runs the loop until each answer arrives or the keychain is idle.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/lib/notifications.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"
#include "platform/net/keychain.h"
#include "platform/net/secret_service_keychain.h"
#include "tests/support/child_process.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/secret_service_session.h"

namespace quorbly {
namespace {

// The session against the desktop's real keychain: gnome-keyring in a private D-Bus session.
class UserSessionKeychainTest : public ::testing::Test {
 protected:
  // Stops the test if the shared Secret Service session could not start, then installs the real
  // keychain and a defaults file in a new temporary folder as the standard services.
  void SetUp() override {
    auto& secrets = test_support::SecretServiceSession::shared();
    ASSERT_TRUE(secrets.ok()) << secrets.error();
    // emplace builds the ScopedService only here, after the check above, passing the setter it
    // uses to install the keychain as the standard one.
    keychain.emplace(&platform::net::Keychain::set_standard,
                     std::make_shared<platform::net::SecretServiceKeychain>());
    dir = test_support::make_temp_dir("user-session-keychain");
    platform::core::UserDefaults::set_standard(
        std::make_shared<platform::core::UserDefaults>(dir / "defaults.json", "com.example.Test"));
  }
  void TearDown() override {
    // Clears the standard defaults before the folder that holds their file is removed.
    platform::core::UserDefaults::set_standard(nullptr);
    std::filesystem::remove_all(dir);
  }

  // is_waited_for stays true while keychain work is pending; the test waits for it to turn false.
  static bool keychain_busy() { return platform::net::Keychain::standard().is_waited_for(); }

  platform::core::TestEventLoop loop;
  std::optional<test_support::ScopedService<platform::net::Keychain>> keychain;
  std::filesystem::path dir;
};

TEST_F(UserSessionKeychainTest, SessionSurvivesARestartAndLogoutRemovesIt) {
  // The password holds &, = and %2D, and email_verified is a boolean, to show that these survive
  // the trip through the keychain; the reloaded user gives false back as text.
  nlohmann::json attributes = {
      {"name", "Ann"},        {"email", "ann@example.com"}, {"user_id", 7},
      {"auth_token", "tok7"}, {"email_verified", false},    {"password", "p-&w=rd%2D"}};
  platform::net::SecretServiceKeychain secret_service;
  // Plants a stale OAuth item first, so that signing in a user with no Google authorisation has to
  // delete it.
  ASSERT_TRUE(
      secret_service.set_password("Quorbly", "OAuth", R"({"email":"stale@example.com"})").success);
  UserSession first{platform::core::UserDefaults::standard()};
  std::optional<std::optional<std::string>> written;
  // authenticated returns nullopt when it accepts the user; the keychain write ends later and
  // reports through the callback.
  ASSERT_EQ(first.authenticated(std::make_shared<User>(attributes), nullptr,
                                [&](const std::optional<std::string>& error) { written = error; }),
            std::nullopt);
  ASSERT_TRUE(loop.run_until([&] { return written.has_value(); }));
  // The callback stores nullopt on success, so the outer optional only tells whether it ran.
  EXPECT_EQ(*written, std::nullopt);
  // The stale Google item goes in the keychain's turn, after the write.
  ASSERT_TRUE(loop.run_until([] { return !keychain_busy(); }));
  EXPECT_EQ(secret_service.get_password("Quorbly", "OAuth").password, std::nullopt);

  int logged_out = 0;
  auto observer = platform::core::observe(UserLoggedOut, [&](const auto&) { ++logged_out; });
  // A new session on the same defaults stands for the next launch; loading a stored user must not
  // post a logged-out notice.
  UserSession next{platform::core::UserDefaults::standard()};
  bool loaded = false;
  next.load_from_keychain([&](UserSession&) { loaded = true; });
  ASSERT_TRUE(loop.run_until([&] { return loaded; }));
  ASSERT_TRUE(next.is_logged_in());
  EXPECT_FALSE(next.is_google_authenticated());
  EXPECT_EQ(next.user()->password(), "p-&w=rd%2D");
  EXPECT_EQ(next.user()->email_verified(), "false");
  EXPECT_EQ(logged_out, 0);

  std::optional<std::optional<std::string>> deleted;
  next.logout_and_delete_session([&](const std::optional<std::string>& error) { deleted = error; });
  // The logged-out notice is posted at once, before the keychain's delete answers.
  EXPECT_EQ(logged_out, 1);
  ASSERT_TRUE(loop.run_until([&] { return deleted.has_value(); }));
  EXPECT_EQ(*deleted, std::nullopt);
  auto stored = secret_service.get_password("Quorbly", "usersession");
  // success with no password means the read worked and found no item, unlike a failed read.
  EXPECT_TRUE(stored.success);
  EXPECT_EQ(stored.password, std::nullopt);
}

}  // namespace
}  // namespace quorbly
