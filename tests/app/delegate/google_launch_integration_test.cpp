#include <gtest/gtest.h>

#include <httplib.h>

#include "platform/net/linked_loopback_module.h"
#include "platform/net/oauth2_sign_in.h"
#include "tests/app/delegate/launch_fixture.h"
#include "tests/support/fake_browser.h"
#include "tools/devserver/google_stand_in.h"

namespace quorbly::test_support {
namespace {

// The launch with a Google session stored by an earlier run; Google is the development
// server's stand-in.
class GoogleLaunchTest : public LaunchTest {
 protected:
  void install_extra_routes(devserver::DevServer& server) override {
    server.add_routes([this](httplib::Server& routes) { google_.mount(routes); });
  }

  void SetUp() override {
    // Runs first so server_ exists before its base URL is read.
    LaunchTest::SetUp();
    settings_.google_authorization_url =
        server_->base_url() + devserver::GoogleStandIn::kAuthorizationPath;
    settings_.google_token_url = server_->base_url() + devserver::GoogleStandIn::kTokenPath;
    settings_.google_client_id = "000000000000.apps.googleusercontent.com";
    settings_.google_client_secret = "devserver-client-secret";
    Config::set_settings(settings_);
  }

  // Signs in with Google as the sign-in screen does, stores the session, and forgets what is
  // held, as a new run would.
  void store_google_session() {
    FakeBrowser browser;
    std::shared_ptr<GoogleAuth> google_auth;
    // The flow opens its URL in the fake browser and answers through the callback; the loop below
    // runs until that callback has built the authorization.
    auto flow = platform::net::OAuth2SignIn::start(
        GoogleAuth::sign_in_options(), std::make_shared<platform::net::LinkedLoopbackModule>(),
        [&](const std::string& url) { return browser.open(url); },
        [&](const platform::net::OAuth2SignInResult& result) {
          ASSERT_TRUE(result.succeeded()) << result.error;
          google_auth = std::make_shared<GoogleAuth>(result.authorization);
        });
    ASSERT_TRUE(loop_.run_until([&] { return google_auth != nullptr; }));
    browser.wait();
    // A user whose auth_token the service will replace on the next Google sign-in; one test checks
    // the token differs afterwards.
    auto user = std::make_shared<User>(nlohmann::json{{"name", "Dev User"},
                                                      {"email", "dev.user@example.com"},
                                                      {"user_id", 1},
                                                      {"auth_token", "old-token"},
                                                      {"email_verified", true}});
    ASSERT_FALSE(session_.authenticated(user, google_auth));
    // Keeps the keychain items and forgets the in-memory session, as a new run starts.
    session_.logout_keeping_stored_session();
    // Notifications from this sign-in are dropped so counts start at launch.
    posted_.clear();
    user_info_requests_at_launch_ = google_.user_info_requests();  // the sign-in asked too
  }

  // Subtracts the requests made while storing, so one means one request since launch.
  int user_info_requests() { return google_.user_info_requests() - user_info_requests_at_launch_; }

  // The Google authorization is stored under its own item, apart from the user session.
  std::optional<std::string> stored_google_item() { return keychain().stored("Quorbly", "OAuth"); }

  devserver::GoogleStandIn google_;
  int user_info_requests_at_launch_ = 0;
};

TEST_F(GoogleLaunchTest, StoredGoogleSessionSignsInAgain) {
  store_google_session();
  launch();
  EXPECT_EQ(state(), "auto_signin");
  ASSERT_TRUE(wait_for_sign_in_to_end());
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(session_.is_google_authenticated());
  // The launch exchanged the stored refresh token exactly once.
  EXPECT_EQ(google_.token_requests("refresh_token"), 1);
  EXPECT_EQ(user_info_requests(), 1);
  auto traces = this->traces();
  EXPECT_NE(std::find(traces.begin(), traces.end(), "Will try to auto-login with Google"),
            traces.end());
  auto stored = User::from_serialized(stored_session().value_or(""));
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->auth_token(), "old-token");  // the service's new user
}

TEST_F(GoogleLaunchTest, RevokedRefreshTokenDeletesTheStoredSession) {
  store_google_session();
  // A revoked token is a definite refusal, so both keychain items are deleted.
  google_.revoke_refresh_tokens();
  launch();
  ASSERT_TRUE(wait_for_sign_in_to_end());
  EXPECT_EQ(state(), "logged_out");
  EXPECT_TRUE(logged("Failed to fetch user info from Google"));
  EXPECT_EQ(stored_session(), std::nullopt);
  EXPECT_EQ(stored_google_item(), std::nullopt);
}

TEST_F(GoogleLaunchTest, UnreachableHostKeepsTheStoredSession) {
  store_google_session();
  const auto user_item = stored_session();
  const auto google_item = stored_google_item();
  server_->halt();
  launch();
  ASSERT_TRUE(wait_for_sign_in_to_end());
  EXPECT_EQ(state(), "logged_out");
  EXPECT_EQ(stored_session(), user_item);
  EXPECT_EQ(stored_google_item(), google_item);
}

TEST_F(GoogleLaunchTest, AServiceFaultOnTheGoogleSignInKeepsTheStoredSession) {
  store_google_session();
  const auto user_item = stored_session();
  devserver::Fault fault;
  fault.kind = devserver::Fault::Kind::status_500;
  fault.path = "/api/sessions/authenticate_with_google";
  // Google's own routes answer; only the service's Google sign-in fails, and the stored session
  // stays.
  server_->faults().add(fault);
  launch();
  ASSERT_TRUE(wait_for_sign_in_to_end());
  EXPECT_EQ(state(), "logged_out");
  EXPECT_TRUE(logged("Failed to login or register with Quorbly via Google"));
  EXPECT_EQ(stored_session(), user_item);
}

TEST_F(GoogleLaunchTest, CancelDuringTheTokenRefreshMakesNoFurtherRequest) {
  store_google_session();
  devserver::Fault slow;
  slow.kind = devserver::Fault::Kind::delay;
  slow.path = devserver::GoogleStandIn::kTokenPath;
  // The delay on the token path makes Cancel land while the refresh is in flight.
  slow.duration = std::chrono::milliseconds(300);
  server_->faults().add(slow);
  launch();
  session_.logout_and_delete_session();  // Cancel
  EXPECT_EQ(state(), "logged_out");
  // The refresh request had already been sent, and it still counts once.
  EXPECT_TRUE(loop_.run_until([this] { return google_.token_requests("refresh_token") == 1; }));
  EXPECT_FALSE(
      loop_.run_until([this] { return user_info_requests() > 0; }, std::chrono::seconds(2)));
  // No user-info request in two seconds of loop time shows the refresh's completion did not go on
  // with the sign-in.
  EXPECT_EQ(state(), "logged_out");
  EXPECT_EQ(stored_session(), std::nullopt);
}

}  // namespace
}  // namespace quorbly::test_support
