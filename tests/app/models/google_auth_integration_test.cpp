#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/lib/config.h"
#include "app/models/google_auth.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "platform/core/user_defaults.h"
#include "platform/net/linked_loopback_module.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/fake_browser.h"
#include "tests/support/net/local_server.h"
#include "tests/support/net/memory_keychain.h"
#include "tools/devserver/google_stand_in.h"

namespace quorbly {
namespace {

using platform::net::Keychain;
using platform::net::MemoryKeychain;

// Google is played by the development server's stand-in, reached through the configuration.
class GoogleAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    google.mount(server.server());
    int port = server.start();
    // A port of zero or below means the server did not start.
    ASSERT_GT(port, 0);
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    auto settings = Config::build_settings();
    settings.google_authorization_url = base + devserver::GoogleStandIn::kAuthorizationPath;
    settings.google_token_url = base + devserver::GoogleStandIn::kTokenPath;
    settings.google_api_base_address = base;
    // Test ConstantsAndSignInOptions expects APP_CLIENT_ID and APP_SECRET to return exactly these
    // values.
    settings.google_client_id = "000000000000.apps.googleusercontent.com";
    settings.google_client_secret = "devserver-client-secret";
    Config::set_settings(settings);
  }
  void TearDown() override {
    // The server stops before the settings that point at it are restored.
    server.stop();
    Config::restore_build_settings();
  }

  // The sign-in as the sign-in screen runs it.
  std::shared_ptr<GoogleAuth> sign_in() {
    // The flow opens the authorization address in the fake browser. Its completion callback checks
    // success and builds a GoogleAuth from the authorization. The loop runs until that callback
    // fires, and the browser is then waited on before it goes out of scope, since both lambdas
    // capture locals by reference.
    test_support::FakeBrowser browser;
    std::shared_ptr<GoogleAuth> google_auth;
    auto flow = platform::net::OAuth2SignIn::start(
        GoogleAuth::sign_in_options(), std::make_shared<platform::net::LinkedLoopbackModule>(),
        [&](const std::string& url) { return browser.open(url); },
        [&](const platform::net::OAuth2SignInResult& result) {
          EXPECT_TRUE(result.succeeded()) << result.error;
          google_auth = std::make_shared<GoogleAuth>(result.authorization);
        });
    EXPECT_TRUE(loop.run_until([&] { return google_auth != nullptr; }));
    browser.wait();
    return google_auth;
  }

  // calls tells a synchronous callback (1 right after maybe_refresh) from a deferred one (0 until
  // the loop runs); the other fields keep the last arguments.
  struct Outcome {
    int calls = 0;
    bool already_held = false;
    std::optional<std::string> error;
  };
  GoogleAuth::MaybeRefreshCallback record(Outcome& outcome) {
    // The callback captures outcome by reference, so the Outcome must outlive every call.
    return [&outcome](bool already_held, const std::optional<std::string>& error) {
      ++outcome.calls;
      outcome.already_held = already_held;
      outcome.error = error;
    };
  }

  platform::core::TestEventLoop loop;
  std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
  test_support::ScopedService<Keychain> installed_keychain{&Keychain::set_standard, keychain};
  devserver::GoogleStandIn google;
  test_support::LocalServer server;
};

// access_type=offline is the Google parameter that asks for a refresh token. The last check
// compares the final 19 characters of user_info_url, the length of "/oauth2/v1/userinfo".
TEST_F(GoogleAuthTest, ConstantsAndSignInOptions) {
  EXPECT_STREQ(GoogleAuth::GOOGLE_SERVICE_SCOPE,
               "https://mail.google.com/ https://www.googleapis.com/auth/userinfo.profile");
  EXPECT_EQ(GoogleAuth::APP_CLIENT_ID(), "000000000000.apps.googleusercontent.com");
  EXPECT_EQ(GoogleAuth::APP_SECRET(), "devserver-client-secret");
  auto options = GoogleAuth::sign_in_options();
  EXPECT_EQ(options.settings.scope, GoogleAuth::GOOGLE_SERVICE_SCOPE);
  EXPECT_EQ(options.keychain_item_name, "Quorbly");
  EXPECT_EQ(options.application_name, "Quorbly");
  EXPECT_EQ(options.extra_authorization_parameters.at("access_type"), "offline");
  EXPECT_EQ(options.settings.user_info_url.substr(options.settings.user_info_url.size() - 19),
            "/oauth2/v1/userinfo");
}

// An empty keychain still yields a GoogleAuth, with no address or token. Removing nothing reports
// success.
TEST_F(GoogleAuthTest, NothingStored) {
  auto google_auth = GoogleAuth::fetch_from_keychain();
  ASSERT_TRUE(google_auth);
  EXPECT_EQ(google_auth->email_address(), std::nullopt);
  EXPECT_EQ(google_auth->access_token(), std::nullopt);
  EXPECT_FALSE(google_auth->is_signed_in());
  EXPECT_TRUE(GoogleAuth::remove_from_keychain().success);
}

TEST_F(GoogleAuthTest, SignedInTokenIsTakenAsItIsBeforeMaybeRefreshReturns) {
  auto google_auth = sign_in();
  ASSERT_TRUE(google_auth);
  EXPECT_TRUE(google_auth->is_signed_in());
  EXPECT_EQ(google_auth->email_address(), "dev.user@example.com");
  EXPECT_EQ(google_auth->auth()->user_id(), "104857600000000000001");
  google.expire_access_tokens();  // expired at Google: still taken as it is
  Outcome outcome;
  google_auth->maybe_refresh(record(outcome));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.already_held);
  EXPECT_EQ(outcome.error, std::nullopt);
  loop.run_until_idle();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(google.token_requests("refresh_token"), 0);
}

// A GoogleAuth read from the keychain is not signed in. maybe_refresh returns without calling
// back, and one refresh_token request then signs it in.
TEST_F(GoogleAuthTest, StoredAuthorisationRefreshesAtTheNextLaunch) {
  ASSERT_TRUE(sign_in());
  auto google_auth = GoogleAuth::fetch_from_keychain();
  EXPECT_EQ(google_auth->email_address(), "dev.user@example.com");
  EXPECT_FALSE(google_auth->is_signed_in());
  Outcome outcome;
  google_auth->maybe_refresh(record(outcome));
  EXPECT_EQ(outcome.calls, 0);
  ASSERT_TRUE(loop.run_until([&] { return outcome.calls > 0; }));
  EXPECT_FALSE(outcome.already_held);
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_TRUE(google_auth->is_signed_in());
  EXPECT_EQ(google.token_requests("refresh_token"), 1);
}

TEST_F(GoogleAuthTest, RevokedRefreshTokenIsReportedUnchanged) {
  ASSERT_TRUE(sign_in());
  google.revoke_refresh_tokens();
  auto google_auth = GoogleAuth::fetch_from_keychain();
  Outcome outcome;
  google_auth->maybe_refresh(record(outcome));
  ASSERT_TRUE(loop.run_until([&] { return outcome.calls > 0; }));
  EXPECT_EQ(outcome.error, "invalid_grant: Token has been expired or revoked.");
  int refreshes = 0;
  std::optional<std::string> refresh_error;
  google_auth->refresh([&](const std::optional<std::string>& error) {
    ++refreshes;
    refresh_error = error;
  });
  ASSERT_TRUE(loop.run_until([&] { return refreshes > 0; }));
  EXPECT_EQ(refresh_error, "invalid_grant: Token has been expired or revoked.");
}

// Each case reads the stored authorization afresh. A token address on a free port with nothing
// listening fails without setting refresh_refused. The restored settings succeed, and a revoked
// token sets refresh_refused.
TEST_F(GoogleAuthTest, OnlyARefusedRefreshTokenCountsAsRefused) {
  ASSERT_TRUE(sign_in());
  auto refreshed = [&](const std::shared_ptr<GoogleAuth>& google_auth) {
    bool done = false;
    google_auth->refresh([&](const std::optional<std::string>&) { done = true; });
    EXPECT_TRUE(loop.run_until([&] { return done; }));
    return google_auth;
  };
  const auto settings = Config::settings();
  // The original settings are kept so they can be put back before the next case.
  auto unreachable = settings;  // Google out of reach
  unreachable.google_token_url =
      "http://127.0.0.1:" + std::to_string(test_support::free_tcp_port()) + "/token";
  Config::set_settings(unreachable);
  auto out_of_reach = refreshed(GoogleAuth::fetch_from_keychain());
  EXPECT_FALSE(out_of_reach->is_signed_in());
  EXPECT_FALSE(out_of_reach->auth()->refresh_refused());
  Config::set_settings(settings);

  auto fine = refreshed(GoogleAuth::fetch_from_keychain());
  EXPECT_TRUE(fine->is_signed_in());
  EXPECT_FALSE(fine->auth()->refresh_refused());

  google.revoke_refresh_tokens();
  auto revoked = refreshed(GoogleAuth::fetch_from_keychain());
  EXPECT_FALSE(revoked->is_signed_in());
  EXPECT_TRUE(revoked->auth()->refresh_refused());
}

TEST_F(GoogleAuthTest, RefreshOfAFreshTokenAsksNothing) {
  auto google_auth = sign_in();
  ASSERT_TRUE(google_auth);
  int calls = 0;
  std::optional<std::string> error = "unset";
  google_auth->refresh([&](const std::optional<std::string>& e) {
    ++calls;
    error = e;
  });
  google_auth->refresh(nullptr);  // no callback: nothing is called
  ASSERT_TRUE(loop.run_until([&] { return calls > 0; }));
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(google.token_requests("refresh_token"), 0);
}

// Sign-in stores an item named "Quorbly" under "OAuth", and removing it leaves the next fetch
// without an address.
TEST_F(GoogleAuthTest, RemovedItemIsGone) {
  ASSERT_TRUE(sign_in());
  EXPECT_TRUE(keychain->stored("Quorbly", "OAuth"));
  EXPECT_TRUE(GoogleAuth::remove_from_keychain().success);
  EXPECT_EQ(GoogleAuth::fetch_from_keychain()->email_address(), std::nullopt);
}

// authenticated stores the user and Google authorization. A second session loads them from the
// keychain asynchronously, and its GoogleAuth then refreshes to signed in.
TEST_F(GoogleAuthTest, GoogleSessionRoundTripThroughTheSession) {
  auto google_auth = sign_in();
  ASSERT_TRUE(google_auth);
  nlohmann::json attributes = {{"name", "Dev User"},
                               {"email", "dev.user@example.com"},
                               {"user_id", 1},
                               {"auth_token", "t"},
                               {"email_verified", true}};
  UserSession session{platform::core::UserDefaults::standard()};
  ASSERT_EQ(session.authenticated(std::make_shared<User>(attributes), google_auth), std::nullopt);
  UserSession next{platform::core::UserDefaults::standard()};
  bool loaded = false;
  next.load_from_keychain([&loaded](UserSession&) { loaded = true; });
  ASSERT_TRUE(loop.run_until([&] { return loaded; }));
  ASSERT_TRUE(next.is_google_authenticated());
  Outcome outcome;
  next.google_auth()->maybe_refresh(record(outcome));
  ASSERT_TRUE(loop.run_until([&] { return outcome.calls > 0; }));
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_TRUE(next.google_auth()->is_signed_in());
}

}  // namespace
}  // namespace quorbly
