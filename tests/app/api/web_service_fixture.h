#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/api/web_api.h"
#include "app/lib/config.h"
#include "app/lib/notifications.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "platform/core/bundle_info.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"
#include "platform/net/reachability.h"
#include "tests/support/child_process.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/memory_keychain.h"
#include "tools/devserver/dev_server.h"

namespace quorbly::test_support {

inline constexpr const char* kApiToken = "testtoken0123456789";

// The development server on an ephemeral port, the configuration pointed at it (development
// switch on, the host's watcher on the server's port), an in-memory keychain, and the trace and
// system-log lines collected.
class WebServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = make_temp_dir("web-service");
    devserver::DevServerOptions options;
    options.port = 0;
    options.data_dir = data_;
    options.api_token = kApiToken;
    options.log_requests = false;
    server_ = std::make_unique<devserver::DevServer>(options);
    install_extra_routes(*server_);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;

    settings_ = Config::build_settings();
    settings_.development = true;
    settings_.development_base_address = server_->base_url();
    settings_.production_hostname = "127.0.0.1";
    settings_.production_port = server_->port();
    settings_.api_token = kApiToken;
    settings_.google_api_base_address = server_->base_url();
    Config::set_settings(settings_);

    platform::core::UserDefaults::set_standard(defaults_);
    api_ = std::make_unique<WebAPI>(session_);
  }

  void TearDown() override {
    settle(*api_);
    api_.reset();
    session_.logout_and_delete_session();
    loop_.run_until_idle();
    platform::core::UserDefaults::set_standard(nullptr);
    Config::restore_build_settings();
    server_.reset();
  }

  // Stops the client's host watcher and lets a probe under way finish (its notices need the
  // main loop, so the loop runs meanwhile).
  void settle(WebAPI& api) {
    api.reachability()->stop_notifier();
    auto done = std::make_shared<std::atomic<bool>>(false);
    api.reachability()->queue().async([done] { *done = true; });
    loop_.run_until([&done] { return done->load(); });
  }

  // Routes a test serves besides the development server's own.
  virtual void install_extra_routes(devserver::DevServer&) {}

  // A user registered on the server and signed in (UserLoggedIn posted).
  std::string sign_in(const std::string& email = "ann@example.com") {
    auto reply = server_->store().create_user("Ann", email, "secret1").value;
    auto user = User::from_json(reply);
    EXPECT_TRUE(user && user->is_valid());
    EXPECT_FALSE(session_.authenticated(user, nullptr));
    platform::core::post(UserLoggedIn);
    return reply["auth_token"].get<std::string>();
  }

  void sign_out() { session_.logout_and_delete_session(); }

  std::vector<devserver::ReceivedRequest> received() { return server_->journal().requests(); }
  // The latest request to the path, once the server has noted it (which it does just after it
  // answered, so a callback may run before).
  devserver::ReceivedRequest request_to(const std::string& method, const std::string& path,
                                        size_t count = 1) {
    std::vector<devserver::ReceivedRequest> matching;
    wait_until([&] {
      matching.clear();
      for (auto& request : received()) {
        if (request.method == method && request.path == path) matching.push_back(request);
      }
      return matching.size() >= count;
    });
    EXPECT_GE(matching.size(), count) << method << " " << path;
    return matching.empty() ? devserver::ReceivedRequest{} : matching.back();
  }
  void clear_logs() { log_.clear(); }

  std::vector<std::string> logs() { return log_.logs(); }
  std::vector<std::string> traces() { return log_.traces(); }
  bool logged(const std::string& text) {
    auto all = logs();
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  // Runs the loop until the flag is set by a callback.
  bool wait_for(const bool& flag) {
    return loop_.run_until([&flag] { return flag; });
  }

  LogCapture log_;  // first, so that it hears everything until the fixture is gone
  platform::core::TestEventLoop loop_;
  ScopedService<platform::net::Keychain> keychain_{
      &platform::net::Keychain::set_standard, std::make_shared<platform::net::MemoryKeychain>()};
  // The settings live as long as the fixture, as the session that keeps them does.
  std::shared_ptr<platform::core::UserDefaults> defaults_ =
      std::make_shared<platform::core::UserDefaults>(
          make_temp_dir("web-service-settings") / "defaults.json", "com.example.Test");
  UserSession session_{*defaults_};
  std::unique_ptr<WebAPI> api_;
  std::filesystem::path data_;
  std::unique_ptr<devserver::DevServer> server_;
  ServiceSettings settings_;
};

}  // namespace quorbly::test_support
