/*
 * Shared fixture for the OAuth tests. SetUp mounts the provider endpoints of `google` on a
 * LocalServer bound to a loopback port. settings() points every OAuth address at that port, with
 * fixed client credentials and base scope. A MemoryKeychain is installed as the standard keychain
 * for the fixture's lifetime. Members are destroyed in reverse order, so the server and endpoints
 * go before the installed keychain and the loop.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/net/keychain.h"
#include "platform/net/oauth2_settings.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/net/local_server.h"
#include "tests/support/net/memory_keychain.h"
#include "tools/devserver/google_stand_in.h"

namespace platform::net {

// Google's endpoints played by the development server's stand-in on a loopback port, a virtual
// main loop, and an in-memory keychain.
class OAuthStandInTest : public ::testing::Test {
 protected:
  // Routes are mounted before start so the server never answers without them.
  void SetUp() override {
    google.mount(server.server());
    port = server.start();
    ASSERT_GT(port, 0);
  }
  void TearDown() override { server.stop(); }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  // Built anew on each call, so a test can change its copy without affecting others.
  OAuth2Settings settings() const {
    OAuth2Settings s;
    s.authorization_url = base() + quorbly::devserver::GoogleStandIn::kAuthorizationPath;
    s.token_url = base() + quorbly::devserver::GoogleStandIn::kTokenPath;
    s.user_info_url = base() + quorbly::devserver::GoogleStandIn::kUserInfoPath;
    s.client_id = "000000000000.apps.googleusercontent.com";
    s.client_secret = "devserver-client-secret";
    s.scope = "https://mail.google.com/ https://www.googleapis.com/auth/userinfo.profile";
    return s;
  }

  core::TestEventLoop loop;
  std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
  // Declared after `keychain`, so the pointer it installs through set_standard already exists.
  quorbly::test_support::ScopedService<Keychain> installed_keychain{&Keychain::set_standard,
                                                                    keychain};
  quorbly::devserver::GoogleStandIn google;
  quorbly::test_support::LocalServer server;
  int port = 0;
};

}  // namespace platform::net
