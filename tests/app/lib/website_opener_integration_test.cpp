/*
 * Tests that open_as_logged_in asks the service for an SSO token, appends it to the address as the
 * sso_token query parameter and reuses it until its expiry has passed. They also check that the
 * token is dropped on sign-out, on sign-in or on a posted UserLoggedIn, that the bare address
 * opens when the token request fails, and that only the service's own pages get the token. The
 * fixture builds a WebsiteOpener over the inherited api_ and a MemoryUrlOpener that records every
 * opened address. Tests drive the event loop and move its wall clock.
 */
#include "app/lib/website_opener.h"

#include "tests/app/api/web_service_fixture.h"
#include "tests/support/core/memory_url_opener.h"

namespace quorbly::test_support {
namespace {

class WebsiteOpenerTest : public WebServiceTest {
 protected:
  // The base SetUp runs first so that api_ exists before WebsiteOpener is built over it.
  void SetUp() override {
    WebServiceTest::SetUp();
    website_ = std::make_unique<WebsiteOpener>(*api_, *opener_);
    // The wall clock is pinned so that a test can later set it exactly one second past the token's
    // expires_at.
    loop_.set_wall_now(std::chrono::system_clock::now());
  }
  void TearDown() override {
    // The opener is destroyed before the base tears down the api_ it was built over.
    website_.reset();
    WebServiceTest::TearDown();
  }

  // Counts every request the server received on the token path; each comparison adds 0 or 1.
  int token_requests() {
    int count = 0;
    for (const auto& request : received())
      count += request.path == "/api/sso_tokens";
    return count;
  }

  // Opening waits for a token first, so this runs the loop until the opened list grows, and fails
  // the test if it never does.
  void open(const std::string& address) {
    const size_t before = opener_->opened().size();
    website_->open_as_logged_in(address);
    ASSERT_TRUE(loop_.run_until([&] { return opener_->opened().size() > before; }));
  }

  // The page is on the test server's own base URL, so under development settings it is one of the
  // service's pages.
  std::string watch_page() { return server_->base_url() + "/watch/abc"; }

  std::shared_ptr<platform::core::MemoryUrlOpener> opener_ =
      std::make_shared<platform::core::MemoryUrlOpener>();
  std::unique_ptr<WebsiteOpener> website_;
};

// The first open gives ".../watch/abc?sso_token=T". An address that already has "?t=30" gets
// "&sso_token=T". Both opens share one token request.
TEST_F(WebsiteOpenerTest, TheTokenIsAppendedAndReusedUntilItExpires) {
  sign_in();
  open(watch_page());
  ASSERT_TRUE(website_->sso_token());
  const std::string token = website_->sso_token()->token();
  EXPECT_EQ(opener_->opened().back(), watch_page() + "?sso_token=" + token);
  open(watch_page() + "?t=30");
  EXPECT_EQ(opener_->opened().back(), watch_page() + "?t=30&sso_token=" + token);
  EXPECT_TRUE(wait_until([&] { return token_requests() == 1; }));

  // Past its expiry a new token is fetched.
  loop_.set_wall_now(*website_->sso_token()->expires_at() + std::chrono::seconds(1));
  open(watch_page());
  EXPECT_TRUE(wait_until([&] { return token_requests() == 2; }));
  EXPECT_NE(website_->sso_token()->token(), token);
  EXPECT_EQ(opener_->opened().back(),
            watch_page() + "?sso_token=" + website_->sso_token()->token());
}

// The fault makes the token request fail, so the page opens unchanged and no token is kept. The
// next open asks again, and its address carries a token.
TEST_F(WebsiteOpenerTest, AFailedTokenRequestOpensThePageAsItIs) {
  sign_in();
  devserver::Fault fault;
  fault.path = "/api/sso_tokens";
  server_->faults().add(fault);
  open(watch_page());
  EXPECT_EQ(opener_->opened().back(), watch_page());
  EXPECT_FALSE(website_->sso_token());
  open(watch_page());
  EXPECT_TRUE(wait_until([&] { return token_requests() == 2; }));
  EXPECT_NE(opener_->opened().back(), watch_page());
}

// Each sign-out, sign-in as another user, and UserLoggedIn post must clear the held token.
TEST_F(WebsiteOpenerTest, SigningOutOrInForgetsTheToken) {
  sign_in();
  open(watch_page());
  ASSERT_TRUE(website_->sso_token());
  sign_out();
  EXPECT_FALSE(website_->sso_token());
  sign_in("bob@example.com");
  open(watch_page());
  ASSERT_TRUE(website_->sso_token());
  platform::core::post(UserLoggedIn);
  EXPECT_FALSE(website_->sso_token());
}

// Sign-out happens before the loop runs, so the token reply arrives afterwards. It is dropped, and
// the page opens without it.
TEST_F(WebsiteOpenerTest, ATokenArrivingAfterASignOutIsNotKept) {
  sign_in();
  website_->open_as_logged_in(watch_page());
  sign_out();  // before the token's reply is handled
  ASSERT_TRUE(loop_.run_until([&] { return !opener_->opened().empty(); }));
  EXPECT_FALSE(website_->sso_token());
  EXPECT_EQ(opener_->opened().back(), watch_page());
}

TEST_F(WebsiteOpenerTest, TheTokenGoesOnlyToTheServicesOwnPages) {
  sign_in();
  open(watch_page());
  const std::string token = website_->sso_token()->token();
  const std::string port = std::to_string(server_->port());
  struct Case {
    std::string address;
    std::string expected;
  };
  const Case cases[] = {
      {"https://elsewhere.example/watch/1", "https://elsewhere.example/watch/1"},
      {"http://127.0.0.1:1/watch/1", "http://127.0.0.1:1/watch/1"},  // another local port
      {"http://0.0.0.0:" + port + "/watch/1#t=3",
       "http://0.0.0.0:" + port + "/watch/1?sso_token=" + token + "#t=3"},
      {"http://127.0.0.1:" + port + "/watch/1?",
       "http://127.0.0.1:" + port + "/watch/1?sso_token=" + token},
  };
  for (const auto& c : cases)
    EXPECT_EQ(website_->append_token(c.address), c.expected) << c.address;

  // Outside development only https on the service's host.
  settings_.development = false;
  settings_.production_hostname = "Service.Example";
  settings_.production_port = 443;
  Config::set_settings(settings_);
  EXPECT_EQ(website_->append_token("https://service.example/watch/1"),
            "https://service.example/watch/1?sso_token=" + token);
  EXPECT_EQ(website_->append_token("http://service.example/watch/1"),
            "http://service.example/watch/1");
  EXPECT_EQ(website_->append_token("https://service.example.evil.io/watch/1"),
            "https://service.example.evil.io/watch/1");
  EXPECT_EQ(website_->append_token("https://service.example:8443/watch/1"),
            "https://service.example:8443/watch/1");
}

// The token is still fetched, and run_until_idle drains all remaining work, yet nothing is opened.
TEST_F(WebsiteOpenerTest, AnAddressThatIsNoUrlOpensNothing) {
  sign_in();
  website_->open_as_logged_in("not a url");
  ASSERT_TRUE(loop_.run_until([&] { return website_->sso_token() != nullptr; }));
  loop_.run_until_idle();
  EXPECT_TRUE(opener_->opened().empty());
}

}  // namespace
}  // namespace quorbly::test_support
