/*
 * Runs OAuth2SignIn's whole browser flow against the fixture's provider endpoints. start opens the
 * authorization address through an opener callback, and a loopback listener receives the redirect.
 * The code is exchanged at the token endpoint, the account is read from the user-info endpoint,
 * and the refresh token and account are written to the keychain item. The fixture records the
 * opened address, counts completions and keeps the last result. Tests use these to check that the
 * completion arrives once, never from inside start, and not at all after cancel or after the
 * sign-in object is dropped.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/net/linked_loopback_module.h"
#include "platform/net/oauth2_sign_in.h"
#include "tests/platform/net/oauth_stand_in_fixture.h"
#include "tests/support/fake_browser.h"

namespace platform::net {
namespace {

using quorbly::test_support::FakeBrowser;

class OAuth2SignInTest : public OAuthStandInTest {
 protected:
  // The identity scope is added after the settings' scope, as the expected "scope" parameter below
  // shows. The angle brackets in application_name check that the end page escapes it.
  OAuth2SignInOptions options() const {
    OAuth2SignInOptions o;
    o.settings = settings();
    o.identity_scope = "https://www.googleapis.com/auth/userinfo.email";
    o.extra_authorization_parameters = {{"access_type", "offline"}, {"prompt", "consent"}};
    o.keychain_item_name = "Quorbly";
    o.application_name = "Quorbly <Test>";
    return o;
  }

  // Uses the fixture's FakeBrowser, which follows the provider's redirect back to the listener.
  std::shared_ptr<OAuth2SignIn> start(OAuth2SignInOptions o) {
    return start_with(std::move(o), [this](const std::string& url) { return browser.open(url); });
  }

  // A sign-in whose browser is `opener` (the address it was sent to is kept in `opened`).
  std::shared_ptr<OAuth2SignIn> start_with(OAuth2SignInOptions o,
                                           std::function<bool(const std::string&)> opener) {
    // The wrapper records the address before delegating, so tests whose opener visits nothing can
    // send the browser there later.
    return OAuth2SignIn::start(
        std::move(o), std::make_shared<platform::net::LinkedLoopbackModule>(),
        [this, opener](const std::string& url) {
          opened = url;
          return opener(url);
        },
        [this](const OAuth2SignInResult& r) {
          ++calls;
          result = r;
        });
  }

  // Drives the virtual loop until the completion has run; false if run_until gives up first.
  bool finished() {
    return loop.run_until([this] { return calls > 0; });
  }

  FakeBrowser browser;
  std::string opened;
  int calls = 0;
  std::optional<OAuth2SignInResult> result;
};

TEST_F(OAuth2SignInTest, SignsInThroughTheBrowserAndKeepsTheAuthorisation) {
  auto sign_in = start(options());
  ASSERT_TRUE(finished());
  browser.wait();
  ASSERT_TRUE(result->succeeded()) << result->error;
  EXPECT_EQ(result->keychain_error, "");
  auto& auth = *result->authorization;
  EXPECT_EQ(auth.user_email(), "dev.user@example.com");
  EXPECT_EQ(auth.user_id(), "104857600000000000001");
  ASSERT_TRUE(auth.access_token());
  // Checks that the token begins with the prefix the fixture's provider issues.
  EXPECT_EQ(auth.access_token()->rfind("ya29.standin-", 0), 0u);
  EXPECT_TRUE(auth.refresh_token());
  // The expiry is the token lifetime of 3600 s counted from the virtual wall clock.
  EXPECT_EQ(auth.expiration_date(), loop.wall_now() + std::chrono::seconds(3600));

  // The request: PKCE with S256, this sign-in's state, the loopback redirect, the scopes.
  auto request = google.last_authorization_request();
  EXPECT_EQ(request["response_type"], "code");
  EXPECT_EQ(request["code_challenge_method"], "S256");
  // An S256 challenge is the base64url form of a 32-byte SHA-256 digest without padding: 32 bytes
  // give ceil(32 × 4 / 3) = 43 characters.
  EXPECT_EQ(request["code_challenge"].size(), 43u);
  EXPECT_GE(request["state"].size(), 43u);
  EXPECT_EQ(request["redirect_uri"], sign_in->redirect_uri());
  EXPECT_EQ(request["redirect_uri"].rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(request["scope"],
            "https://mail.google.com/ https://www.googleapis.com/auth/userinfo.profile "
            "https://www.googleapis.com/auth/userinfo.email");
  EXPECT_EQ(request["access_type"], "offline");
  EXPECT_EQ(request["prompt"], "consent");
  // The client secret must not appear in the address the browser is sent to.
  EXPECT_EQ(request.count("client_secret"), 0u);

  // The browser went to the provider, was sent back to the listener and shown the end page.
  auto visited = browser.visited();
  // First the provider's page, then the redirect carrying the code back to this sign-in's
  // listener.
  ASSERT_EQ(visited.size(), 2u);
  EXPECT_EQ(visited[1].rfind(sign_in->redirect_uri() + "?code=", 0), 0u);
  EXPECT_EQ(browser.last_status(), 200);
  EXPECT_NE(browser.last_page().find("You are signed in"), std::string::npos);
  // "Quorbly <Test>" must appear HTML-escaped in the end page.
  EXPECT_NE(browser.last_page().find("Quorbly &lt;Test&gt;"), std::string::npos);

  // The keychain keeps the refresh token and the account, not the short-lived access token.
  auto stored = keychain->stored("Quorbly", "OAuth");
  ASSERT_TRUE(stored);
  auto item = nlohmann::json::parse(*stored);
  EXPECT_EQ(item["email"], "dev.user@example.com");
  EXPECT_EQ(item["user_id"], "104857600000000000001");
  EXPECT_EQ(item["refresh_token"], *auth.refresh_token());
  // The access token must be absent both as a field and anywhere in the stored text.
  EXPECT_EQ(item.count("access_token"), 0u);
  EXPECT_EQ(stored->find(*auth.access_token()), std::string::npos);
  EXPECT_EQ(calls, 1);
}

// A refusal at the provider must end before any code exchange and leave the keychain empty.
TEST_F(OAuth2SignInTest, RefusedAtTheProvider) {
  google.refuse_sign_ins(true);
  auto sign_in = start(options());
  ASSERT_TRUE(finished());
  browser.wait();
  EXPECT_FALSE(result->succeeded());
  EXPECT_EQ(result->error, "The sign-in was cancelled");
  EXPECT_NE(browser.last_page().find("did not succeed"), std::string::npos);
  EXPECT_EQ(google.token_requests("authorization_code"), 0);
  EXPECT_EQ(keychain->size(), 0u);
}

TEST_F(OAuth2SignInTest, AReplyWithAnotherStateIsNotBelieved) {
  // Something else reaches the listener first with a code of its own.
  auto sign_in = start_with(options(), [](const std::string&) { return true; });
  std::string body;
  auto [status, location] =
      FakeBrowser::fetch(sign_in->redirect_uri() + "?code=planted&state=guess", &body);
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find("did not succeed"), std::string::npos);
  ASSERT_TRUE(finished());
  EXPECT_FALSE(result->succeeded());
  EXPECT_EQ(result->error, "The sign-in's reply did not come from this sign-in");
  // A mismatched state stops the flow before the code is sent to the token endpoint.
  EXPECT_EQ(google.token_requests("authorization_code"), 0);
  EXPECT_EQ(keychain->size(), 0u);
}

// `change` alters the default options for one row; `error_begins` is the expected prefix of the
// error.
struct FailureCase {
  const char* label;
  std::function<void(OAuth2SignInOptions&)> change;
  const char* error_begins;
};

// "plain http to another computer" fails while the fixture's loopback http addresses pass. "user
// information refused" points the user-info address at the token endpoint, so that request fails
// after a good exchange.
TEST_F(OAuth2SignInTest, FailuresTable) {
  const std::vector<FailureCase> cases = {
      {"wrong client secret", [](OAuth2SignInOptions& o) { o.settings.client_secret = "wrong"; },
       "Could not complete the sign-in: invalid_client: The OAuth client was not found."},
      {"no client id", [](OAuth2SignInOptions& o) { o.settings.client_id.clear(); },
       "The sign-in has no client identifier configured"},
      {"plain http to another computer",
       [](OAuth2SignInOptions& o) { o.settings.token_url = "http://signin.localhost/token"; },
       "The sign-in's addresses are not valid secure addresses"},
      {"not an address", [](OAuth2SignInOptions& o) { o.settings.authorization_url = "accounts"; },
       "The sign-in's addresses are not valid secure addresses"},
      {"token endpoint gone",
       [this](OAuth2SignInOptions& o) { o.settings.token_url = base() + "/missing"; },
       "Could not complete the sign-in: Request failed: not found (404)"},
      {"user information refused",
       [this](OAuth2SignInOptions& o) { o.settings.user_info_url = base() + "/token"; },
       "Could not read the signed-in account: Request failed"},
  };
  for (const auto& c : cases) {
    // The shared counters are reset so each row is judged on its own completion.
    calls = 0;
    result.reset();
    auto o = options();
    c.change(o);
    auto sign_in = start(o);
    ASSERT_TRUE(finished()) << c.label;
    browser.wait();
    EXPECT_FALSE(result->succeeded()) << c.label;
    EXPECT_EQ(result->error.rfind(c.error_begins, 0), 0u) << c.label << ": " << result->error;
    EXPECT_EQ(keychain->size(), 0u) << c.label;
    // Running the loop again checks that no late second completion follows.
    loop.run_until_idle();
    EXPECT_EQ(calls, 1) << c.label;
  }
}

TEST_F(OAuth2SignInTest, BrowserThatCannotOpen) {
  auto sign_in = start_with(options(), [](const std::string&) { return false; });
  // Even an immediate failure is delivered through the loop, not from inside start().
  EXPECT_EQ(calls, 0);  // never from inside start()
  loop.run_until_idle();
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(result->error, "Could not open the web browser for the sign-in");
}

// At 9 of 10 minutes nothing has happened; the final minute reaches the timeout.
TEST_F(OAuth2SignInTest, GivesUpAfterTheTimeout) {
  auto o = options();
  o.timeout = std::chrono::minutes(10);
  auto sign_in = start_with(o, [](const std::string&) { return true; });
  loop.advance(std::chrono::minutes(9));
  EXPECT_EQ(calls, 0);
  loop.advance(std::chrono::minutes(1));
  loop.run_until_idle();
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(result->error, "The sign-in took too long; please try again");
  // The listener is gone.
  auto redirect = sign_in->redirect_uri();
  // A status of 0 means the fetch got no HTTP answer at all.
  EXPECT_EQ(FakeBrowser::fetch(redirect + "?code=x&state=y").first, 0);
}

// Cancelled before the browser visits: the later visit reaches no live sign-in, so no code
// exchange and no completion follow.
TEST_F(OAuth2SignInTest, CancelledSignInNeverCallsBack) {
  auto sign_in = start_with(options(), [](const std::string&) { return true; });
  sign_in->cancel();
  browser.open(opened);
  browser.wait();
  loop.run_until_idle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(google.token_requests("authorization_code"), 0);
}

TEST_F(OAuth2SignInTest, DroppedSignInNeverCallsBack) {
  {
    // The only reference ends with this block.
    auto sign_in = start_with(options(), [](const std::string&) { return true; });
  }
  browser.open(opened);
  browser.wait();
  // The loop is run well past any timer the sign-in could have set.
  loop.advance(std::chrono::minutes(11));
  EXPECT_EQ(calls, 0);
}

// A keychain that refuses the write does not fail the sign-in; the refusal comes back in
// keychain_error alongside success.
TEST_F(OAuth2SignInTest, AKeychainThatRefusesIsReportedWithTheSuccess) {
  keychain->fail_writes("The keyring is locked");
  auto sign_in = start(options());
  ASSERT_TRUE(finished());
  ASSERT_TRUE(result->succeeded()) << result->error;
  EXPECT_EQ(result->keychain_error, "The keyring is locked");
}

}  // namespace
}  // namespace platform::net
