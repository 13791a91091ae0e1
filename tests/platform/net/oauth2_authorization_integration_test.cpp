/*
 * Drives OAuth2Authorization end to end against the provider endpoints and in-memory keychain that
 * OAuthStandInTest sets up. A helper performs a full browser sign-in so that a refresh token lands
 * in the keychain item "Item". Each test then loads an authorization from that item with
 * from_keychain and calls authorize. Completions are counted in an Outcome, so tests can check
 * that each arrives once and, where tested, only after the loop runs. The virtual wall clock of
 * `loop` is moved to make a token fresh, expiring or expired, and the provider's count of
 * refresh_token grants shows whether a refresh happened.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/json_text.h"
#include "platform/net/linked_loopback_module.h"
#include "platform/net/oauth2_authorization.h"
#include "platform/net/oauth2_sign_in.h"
#include "tests/platform/net/oauth_stand_in_fixture.h"
#include "tests/support/fake_browser.h"
#include "tests/support/net/local_server.h"

namespace platform::net {
namespace {

class OAuth2AuthorizationTest : public OAuthStandInTest {
 protected:
  // A real sign-in through the stand-in, as the application makes one.
  std::shared_ptr<OAuth2Authorization> signed_in() {
    // The fake browser is local to this helper, so browser.wait() below lets its visit end before
    // it goes out of scope at return.
    quorbly::test_support::FakeBrowser browser;
    OAuth2SignInOptions o;
    o.settings = settings();
    o.keychain_item_name = "Item";
    std::shared_ptr<OAuth2Authorization> authorization;
    // The sign-in is held in a local until return; the sign-in tests show that a dropped sign-in
    // never calls back, so releasing it early would leave `authorization` null.
    auto sign_in = OAuth2SignIn::start(
        o, std::make_shared<platform::net::LinkedLoopbackModule>(),
        [&](const std::string& url) { return browser.open(url); },
        [&](const OAuth2SignInResult& r) { authorization = r.authorization; });
    // EXPECT rather than ASSERT because the helper returns a value; on timeout it returns nullptr,
    // which callers check with ASSERT_TRUE.
    EXPECT_TRUE(loop.run_until([&] { return authorization != nullptr; }));
    browser.wait();
    return authorization;
  }

  // Counts completions and keeps the last error, so a second call would show up as calls == 2
  // rather than going unseen.
  struct Outcome {
    int calls = 0;
    std::optional<std::string> error;
  };
  // Captures `outcome` by reference, so the Outcome must outlive every loop run that can still
  // deliver the completion.
  OAuth2Authorization::Completion record(Outcome& outcome) {
    return [&outcome](const std::optional<std::string>& error) {
      ++outcome.calls;
      outcome.error = error;
    };
  }
};

// An empty keychain is not an error: from_keychain reports "" and yields an authorization with no
// tokens, and authorize fails only once the loop runs.
TEST_F(OAuth2AuthorizationTest, NothingStoredGivesAnEmptyAuthorisation) {
  std::string error;
  auto auth = OAuth2Authorization::from_keychain("Item", settings(), &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(auth->access_token(), std::nullopt);
  EXPECT_EQ(auth->refresh_token(), std::nullopt);
  EXPECT_EQ(auth->user_email(), std::nullopt);
  Outcome outcome;
  auth->authorize(record(outcome));
  EXPECT_EQ(outcome.calls, 0);
  loop.run_until_idle();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.error, "There is no refresh token: sign in again");
}

// `stored` is written to the keychain when set, `read_error` makes reads fail with that text,
// `error` is the expected out-parameter and `email` the expected account.
struct StoredCase {
  const char* label;
  std::optional<std::string> stored;
  std::optional<std::string> read_error;
  const char* error;
  std::optional<std::string> email;
};

// The "numeric id" row shows that a number for user_id still lets the item load, while a query
// string or a JSON list is reported as unreadable.
TEST_F(OAuth2AuthorizationTest, ReadingTheKeychainItemTable) {
  const std::vector<StoredCase> cases = {
      {"complete", R"({"refresh_token":"r","email":"a@b.c","user_id":"7","scope":"s"})",
       std::nullopt, "", "a@b.c"},
      {"numeric id", R"({"refresh_token":"r","email":"a@b.c","user_id":7})", std::nullopt, "",
       "a@b.c"},
      {"not JSON", "refresh_token=r&email=a@b.c", std::nullopt,
       "The stored sign-in could not be read", std::nullopt},
      {"a list", "[1,2]", std::nullopt, "The stored sign-in could not be read", std::nullopt},
      {"unreadable keychain", std::nullopt, "locked", "locked", std::nullopt},
  };
  for (const auto& c : cases) {
    // Read failure is set before from_keychain so that the "unreadable keychain" row gets "locked"
    // back verbatim as its error.
    keychain->fail_reads(c.read_error);
    if (c.stored) keychain->set_password("Item", "OAuth", *c.stored);
    std::string error;
    auto auth = OAuth2Authorization::from_keychain("Item", settings(), &error);
    EXPECT_EQ(error, c.error) << c.label;
    EXPECT_EQ(auth->user_email(), c.email) << c.label;
    // The access token is never stored, so none of the rows can bring one back.
    EXPECT_EQ(auth->access_token(), std::nullopt) << c.label;
    // The failure and the item are cleared after each row so that no row sees the previous one's
    // state.
    keychain->fail_reads(std::nullopt);
    keychain->delete_password("Item", "OAuth");
  }
}

TEST_F(OAuth2AuthorizationTest, StoredAuthorisationRefreshesOnFirstUse) {
  auto first = signed_in();
  ASSERT_TRUE(first);
  // Called without an error pointer; this load follows a successful sign-in.
  auto auth = OAuth2Authorization::from_keychain("Item", settings());
  EXPECT_EQ(auth->user_email(), "dev.user@example.com");
  EXPECT_EQ(auth->user_id(), "104857600000000000001");
  // With no access token restored, authorize must refresh: the grant count becomes 1, and the new
  // token differs from the one the sign-in got.
  EXPECT_EQ(auth->access_token(), std::nullopt);
  Outcome outcome;
  auth->authorize(record(outcome));
  ASSERT_TRUE(loop.run_until([&] { return outcome.calls > 0; }));
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_TRUE(auth->access_token());
  EXPECT_NE(auth->access_token(), first->access_token());
  EXPECT_EQ(google.token_requests("refresh_token"), 1);
}

// Example: the sign-in token lasts 3600 s; moving the clock to 30 s before expiry leaves under a
// minute, so authorize refreshes and the new expiry is now + 3600 s.
TEST_F(OAuth2AuthorizationTest, AFreshTokenIsUsedAsItIsAndAnExpiringOneIsRefreshed) {
  auto auth = signed_in();
  ASSERT_TRUE(auth);
  auto token = auth->access_token();
  Outcome fresh;
  auth->authorize(record(fresh));
  // The completion is not called synchronously even when no network work is needed.
  EXPECT_EQ(fresh.calls, 0);  // never before authorize returns
  loop.run_until_idle();
  EXPECT_EQ(fresh.calls, 1);
  EXPECT_EQ(fresh.error, std::nullopt);
  EXPECT_EQ(auth->access_token(), token);
  EXPECT_EQ(google.token_requests("refresh_token"), 0);

  // Less than a minute left: refreshed before use.
  loop.set_wall_now(*auth->expiration_date() - std::chrono::seconds(30));
  Outcome expiring;
  auth->authorize(record(expiring));
  ASSERT_TRUE(loop.run_until([&] { return expiring.calls > 0; }));
  EXPECT_EQ(expiring.error, std::nullopt);
  EXPECT_NE(auth->access_token(), token);
  EXPECT_EQ(google.token_requests("refresh_token"), 1);
  // The new expiry is counted from the virtual wall clock at refresh time.
  EXPECT_EQ(auth->expiration_date(), loop.wall_now() + std::chrono::seconds(3600));
}

// With the clock set exactly at expiry, three overlapping authorize calls must be served by a
// single refresh_token grant.
TEST_F(OAuth2AuthorizationTest, CallsDuringARefreshShareIt) {
  auto auth = signed_in();
  ASSERT_TRUE(auth);
  loop.set_wall_now(*auth->expiration_date());
  Outcome a, b, c;
  auth->authorize(record(a));
  auth->authorize(record(b));
  auth->authorize(record(c));
  ASSERT_TRUE(loop.run_until([&] { return a.calls && b.calls && c.calls; }));
  EXPECT_EQ(google.token_requests("refresh_token"), 1);
  // Each count is nonzero and the sum is 3, so each completion ran exactly once.
  EXPECT_EQ(a.calls + b.calls + c.calls, 3);
}

TEST_F(OAuth2AuthorizationTest, RevokedRefreshTokenIsReported) {
  // This first load happens before any sign-in and finds nothing; the reload after signing in
  // holds the refresh token.
  auto auth = OAuth2Authorization::from_keychain("Item", settings());
  signed_in();
  auth = OAuth2Authorization::from_keychain("Item", settings());
  google.revoke_refresh_tokens();
  Outcome outcome;
  auth->authorize(record(outcome));
  ASSERT_TRUE(loop.run_until([&] { return outcome.calls > 0; }));
  // The reported text joins the token endpoint's error code and description with ": ".
  EXPECT_EQ(outcome.error, "invalid_grant: Token has been expired or revoked.");
  EXPECT_EQ(auth->access_token(), std::nullopt);
}

// The token endpoint's error reply is read by the one parser of outside text: a reply nested
// deeper than any real one is not read at all, so it names no reason and refuses nothing.
TEST_F(OAuth2AuthorizationTest, ARefreshErrorIsReadOnlyWithinTheNestingLimit) {
  // `refused` is whether the reply should be taken as a refusal carrying invalid_grant.
  struct Case {
    int depth;
    bool refused;
  };
  // Depth 1 parses and names the reason; kMaxJsonDepth + 8 is past the parser's limit, so an error
  // is still reported but not as a refusal.
  for (const Case& c : {Case{1, true}, Case{core::kMaxJsonDepth + 8, false}}) {
    SCOPED_TRACE(c.depth);
    // For example, depth 2 gives "[[]]" as the value of "deep".
    const std::string nested = std::string(c.depth, '[') + std::string(c.depth, ']');
    quorbly::test_support::LocalServer endpoint;
    // Always answers 400 with an error body; the handler captures `nested` by reference, and that
    // string lives for the whole iteration.
    endpoint.server().Post("/token", [&](const httplib::Request&, httplib::Response& response) {
      response.status = 400;
      response.set_content(R"({"error":"invalid_grant","deep":)" + nested + "}",
                           "application/json");
    });
    ASSERT_GT(endpoint.start(), 0);
    // Only a refresh token and an email are needed for authorize to try a refresh.
    keychain->set_password("Item", "OAuth", R"({"refresh_token":"r","email":"a@b.c"})");
    auto s = settings();
    // Only the token URL is moved to this endpoint; the other addresses stay on the fixture's
    // server.
    s.token_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/token";
    auto auth = OAuth2Authorization::from_keychain("Item", s);
    Outcome outcome;
    auth->authorize(record(outcome));
    ASSERT_TRUE(loop.run_until([&] { return outcome.calls > 0; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(auth->refresh_refused(), c.refused);
    EXPECT_EQ(outcome.error->starts_with("invalid_grant"), c.refused) << *outcome.error;
  }
}

// A port reported as free has nothing listening, so the refresh cannot connect; the test demands
// only some non-empty error text.
TEST_F(OAuth2AuthorizationTest, UnreachableTokenEndpointIsReported) {
  keychain->set_password("Item", "OAuth", R"({"refresh_token":"r","email":"a@b.c"})");
  auto s = settings();
  s.token_url =
      "http://127.0.0.1:" + std::to_string(quorbly::test_support::free_tcp_port()) + "/token";
  auto auth = OAuth2Authorization::from_keychain("Item", s);
  Outcome outcome;
  auth->authorize(record(outcome));
  ASSERT_TRUE(loop.run_until([&] { return outcome.calls > 0; }));
  ASSERT_TRUE(outcome.error);
  EXPECT_FALSE(outcome.error->empty());
}

// Removing an absent item still succeeds; only a keychain that refuses the delete yields failure,
// with its message passed through as `error`.
TEST_F(OAuth2AuthorizationTest, RemovingTheItem) {
  signed_in();
  EXPECT_TRUE(keychain->stored("Item", "OAuth"));
  EXPECT_TRUE(OAuth2Authorization::remove_from_keychain("Item").success);
  EXPECT_FALSE(keychain->stored("Item", "OAuth"));
  EXPECT_TRUE(OAuth2Authorization::remove_from_keychain("Item").success);
  keychain->fail_deletes("refused");
  auto removal = OAuth2Authorization::remove_from_keychain("Item");
  EXPECT_FALSE(removal.success);
  EXPECT_EQ(removal.error, "refused");
}

}  // namespace
}  // namespace platform::net
