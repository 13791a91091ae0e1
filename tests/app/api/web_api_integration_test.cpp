/*
 * Integration tests of WebAPI against the shared fixture's local development server, with one
 * extra route for Google's user-information endpoint that records the headers it gets. Every API
 * call answers through a callback. Tests set a flag there, pump the loop with wait_for, and then
 * read the server's record of the request with request_to to check its path, body encoding and
 * headers. Faults injected into the server, halting and restarting it, and changes to the settings
 * drive the failure, reachability and addressing cases.
 */
#include <nlohmann/json.hpp>

#include "app/api/web_api.h"

#include <httplib.h>

#include <fstream>
#include <thread>

#include "app/models/email.h"
#include "app/models/google_auth.h"
#include "app/models/google_user_info.h"
#include "app/models/screencast.h"
#include "app/models/sso_token.h"
#include "app/models/user.h"
#include "platform/core/dispatch.h"
#include "platform/core/serial_queue.h"
#include "platform/net/oauth2_authorization.h"
#include "platform/net/reachability.h"
#include "tests/app/api/web_service_fixture.h"

namespace quorbly::test_support {
namespace {

using nlohmann::json;

class WebAPITest : public WebServiceTest {
 protected:
  void install_extra_routes(devserver::DevServer& server) override {
    // Google's user-information endpoint, answering one fixed profile.
    server.add_routes([this](httplib::Server& routes) {
      routes.Get("/oauth2/v1/userinfo", [this](const httplib::Request& request,
                                               httplib::Response& response) {
        {
          // The handler runs on a server thread; google_header() reads these headers from the test
          // thread under the same lock.
          std::lock_guard lock(google_mutex_);
          google_headers_ = request.headers;
        }
        // Only this exact bearer token is accepted; any other, or none, gets 401.
        if (request.get_header_value("Authorization") != "Bearer google-token") {
          response.status = 401;
          response.set_content(R"({"error":"invalid_token"})", "application/json");
          return;
        }
        // The reply's id and email differ from the authorization's, so the tests can tell which
        // one a field came from.
        response.set_content(R"({"id":"from-reply","email":"reply@example.com","name":"Gee",
          "given_name":"G","family_name":"Ee","link":"https://profiles.example.com/g",
          "picture":"https://images.example.com/g.png","locale":"de","verified_email":true})",
                             "application/json");
      });
    });
  }

  std::shared_ptr<GoogleAuth> google_auth(std::optional<std::string> access_token) {
    auto auth = std::make_shared<platform::net::OAuth2Authorization>(GoogleAuth::oauth_settings());
    if (access_token)
      auth->take_token_reply({{"access_token", *access_token}, {"expires_in", 3600}});
    auth->set_user("g@example.com", "1099");
    return std::make_shared<GoogleAuth>(auth);
  }

  std::shared_ptr<Screencast> create_recording() {
    bool done = false;
    std::shared_ptr<Screencast> created;
    api_->create_recording([&](bool success, std::shared_ptr<Screencast> screencast) {
      EXPECT_TRUE(success);
      created = screencast;
      done = true;
    });
    EXPECT_TRUE(wait_for(done));
    return created;
  }

  // Empty when the endpoint has not been called or the header was absent.
  std::string google_header(const std::string& name) {
    std::lock_guard lock(google_mutex_);
    auto found = google_headers_.find(name);
    return found == google_headers_.end() ? std::string() : found->second;
  }

  std::mutex google_mutex_;
  httplib::Headers google_headers_;
};

// Version only when token is empty; otherwise " user_auth=<token>" is appended.
std::string expected_agent(const std::string& token = {}) {
  return "Quorbly v" + platform::core::BundleInfo::version() +
         (token.empty() ? "" : " user_auth=" + token);
}

TEST_F(WebAPITest, SignInSendsEmailAndPasswordWithTheServicesHeaders) {
  // The password holds '&' and '=', so the form body must escape them.
  server_->store().create_user("Ann", "ann@example.com", "pa&ss=1");
  bool done = false;
  std::shared_ptr<User> signed_in;
  api_->login_with_email_and_pass("ann@example.com", "pa&ss=1",
                                  [&](bool success, std::shared_ptr<User> user) {
                                    EXPECT_TRUE(success);
                                    EXPECT_TRUE(loop_.is_loop_thread());
                                    signed_in = user;
                                    done = true;
                                  });
  ASSERT_TRUE(wait_for(done));
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(signed_in->name(), "Ann");
  EXPECT_TRUE(signed_in->is_valid());

  auto request = request_to("POST", "/api/sessions/authenticate");
  // '@' becomes %40, '&' %26 and '=' %3D, so the password cannot be read as extra form fields.
  EXPECT_EQ(request.body, "email=ann%40example.com&password=pa%26ss%3D1");
  EXPECT_EQ(request.header("Accept"), "application/json");
  // The web API quotes its key as token="...", unlike the upload form.
  EXPECT_EQ(request.header("Authorization"), std::string("Token token=\"") + kApiToken + "\"");
  EXPECT_EQ(request.header("User-Agent"), expected_agent());
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

TEST_F(WebAPITest, ARefusedSignInGivesNoUserAndLogsTheReason) {
  bool done = false;
  api_->login_with_email_and_pass("nobody@example.com", "x", [&](bool success, auto user) {
    EXPECT_FALSE(success);
    EXPECT_FALSE(user);
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  // An unknown user is turned down with 401, and the log says so.
  EXPECT_TRUE(logged("Request failed: unauthorized (401)"));
}

TEST_F(WebAPITest, AFailedSignInSaysWhetherTheCredentialsWereTurnedDown) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  struct Outcome {
    bool done = false;
    bool success = true;
    bool refused = false;
  };
  // Signs in with the given password and waits for the three-argument outcome.
  auto sign_in = [&](const std::string& password) {
    Outcome outcome;
    api_->login_with_email_and_pass(
        "ann@example.com", password,
        WebAPI::UserOutcomeCallback([&](bool success, auto, bool refused) {
          outcome = {true, success, refused};
        }));
    EXPECT_TRUE(wait_for(outcome.done));
    return outcome;
  };
  auto signed_in = sign_in("secret1");
  EXPECT_TRUE(signed_in.success);
  EXPECT_FALSE(signed_in.refused);
  auto wrong = sign_in("wrong");
  EXPECT_FALSE(wrong.success);
  // Only a 401 counts as refused; a 500, a reply that is not JSON and an unreachable server fail
  // without a refusal.
  EXPECT_TRUE(wrong.refused);  // 401

  devserver::Fault fault;
  fault.path = "/api/sessions/authenticate";
  server_->faults().add(fault);  // 500
  auto broken = sign_in("wrong");
  EXPECT_FALSE(broken.success);
  EXPECT_FALSE(broken.refused);
  // The same fault, now answering with a body that is not JSON.
  fault.kind = devserver::Fault::Kind::not_json;
  server_->faults().add(fault);
  auto odd = sign_in("secret1");
  EXPECT_FALSE(odd.success);
  EXPECT_FALSE(odd.refused);

  server_->halt();
  auto unreachable = sign_in("wrong");
  EXPECT_FALSE(unreachable.success);
  EXPECT_FALSE(unreachable.refused);
}

TEST_F(WebAPITest, RegistrationGivesTheUserOrTheServicesErrors) {
  bool done = false;
  api_->regsiter_with_email_and_pass("Ann", "ann@example.com", "secret1",
                                     [&](bool success, auto user, auto errors) {
                                       EXPECT_TRUE(success);
                                       ASSERT_TRUE(user);
                                       EXPECT_EQ(user->email(), "ann@example.com");
                                       EXPECT_TRUE(errors.empty());
                                       done = true;
                                     });
  ASSERT_TRUE(wait_for(done));
  // Form fields go out sorted by name: email, name, password.
  EXPECT_EQ(request_to("POST", "/api/sessions/create_user").body,
            "email=ann%40example.com&name=Ann&password=secret1");

  done = false;
  api_->regsiter_with_email_and_pass(
      "", "ann@example.com", "123", [&](bool success, auto user, auto errors) {
        EXPECT_FALSE(success);
        EXPECT_FALSE(user);
        // The service's validation messages come back in the service's order.
        EXPECT_EQ(errors,
                  (std::vector<std::string>{"Name can't be blank", "Email has already been taken",
                                            "Password is too short (minimum is 6 characters)"}));
        done = true;
      });
  ASSERT_TRUE(wait_for(done));

  devserver::Fault fault;
  fault.path = "/api/sessions/create_user";
  server_->faults().add(fault);
  done = false;
  api_->regsiter_with_email_and_pass(
      "Bo", "bo@example.com", "secret1", [&](bool success, auto user, auto errors) {
        EXPECT_FALSE(success);
        EXPECT_FALSE(user);
        // A 500 brings no messages, so one generic error is given.
        EXPECT_EQ(errors, std::vector<std::string>{"Failed to create user"});
        done = true;
      });
  ASSERT_TRUE(wait_for(done));
  EXPECT_TRUE(logged("Request failed: internal server error (500)"));
}

TEST_F(WebAPITest, GoogleSignInSendsTheProfileAsTenPairs) {
  GoogleUserInfo info;
  info.set_email("g@example.com");
  info.set_uid("1099");
  info.set_name("Gee");
  info.set_given_name("G");
  info.set_family_name("Ee");
  info.set_locale("de");
  info.set_email_verified_by_google(true);
  bool done = false;
  api_->login_or_create_user_with_google_info(info, [&](bool success, std::shared_ptr<User> user) {
    EXPECT_TRUE(success);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->provider(), "google_oauth2");
    EXPECT_EQ(user->uid(), "1099");
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  auto request = request_to("POST", "/api/sessions/authenticate_with_google");
  // Ten pairs sorted by key; the unset gender, profile link and picture go as bare keys with no
  // '=', and the true verification flag goes as 1.
  EXPECT_EQ(request.body,
            "google_auth[email]=g%40example.com&google_auth[email_verified_by_google]=1"
            "&google_auth[family_name]=Ee&google_auth[gender]&google_auth[given_name]=G"
            "&google_auth[google_plus_link]&google_auth[google_profile_picture]"
            "&google_auth[locale]=de&google_auth[name]=Gee&google_auth[uid]=1099");
}

TEST_F(WebAPITest, GoogleUserInformationComesWithTheAuthorisationsIdAndAddress) {
  sign_in();
  bool done = false;
  std::shared_ptr<GoogleUserInfo> fetched;
  api_->fetch_google_user_info(google_auth("google-token"), [&](bool success, auto info) {
    EXPECT_TRUE(success);
    fetched = info;
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  ASSERT_TRUE(fetched);
  // uid and email come from the authorization, not from the reply; name, link and the verification
  // flag come from the reply.
  EXPECT_EQ(fetched->uid(), "1099");
  EXPECT_EQ(fetched->email(), "g@example.com");
  EXPECT_EQ(fetched->name(), "Gee");
  EXPECT_EQ(fetched->google_plus_link(), "https://profiles.example.com/g");
  EXPECT_EQ(fetched->email_verified_by_google(), true);
  EXPECT_EQ(google_header("Accept"), "application/json");
  // Google gets neither the service's token nor the user's.
  EXPECT_EQ(google_header("User-Agent").find("user_auth"), std::string::npos);
  EXPECT_EQ(google_header("Authorization"), "Bearer google-token");
}

TEST_F(WebAPITest, GoogleUserInformationWithoutAnAccessTokenIsStillAskedForAndFails) {
  bool done = false;
  api_->fetch_google_user_info(google_auth(std::nullopt), [&](bool success, auto info) {
    EXPECT_FALSE(success);
    EXPECT_FALSE(info);
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  EXPECT_TRUE(logged("Couldn't speak with Google API"));
  // rfind at position 0 checks that the header starts with "Bearer": the request goes out even
  // without a token, and the test endpoint turns it down.
  EXPECT_EQ(google_header("Authorization").rfind("Bearer", 0), 0u);
}

TEST_F(WebAPITest, TheUserAgentFollowsSignInAndSignOut) {
  size_t lists = 0;
  // Lists screencasts and returns the user agent of the request just made; ++lists picks the nth
  // recorded GET, since earlier ones stay recorded.
  auto list = [&] {
    bool done = false;
    api_->get_screencasts([&](bool, auto) { done = true; });
    EXPECT_TRUE(wait_for(done));
    return request_to("GET", "/api/screencasts", ++lists).header("User-Agent");
  };
  EXPECT_EQ(list(), expected_agent());
  const std::string token = sign_in();
  EXPECT_EQ(list(), expected_agent(token));
  sign_out();
  EXPECT_EQ(list(), expected_agent());
  // Another user's token replaces the first in the agent.
  const std::string other = sign_in("bob@example.com");
  EXPECT_EQ(list(), expected_agent(other));
}

TEST_F(WebAPITest, NeitherTokenNorUserAgentIsEverLogged) {
  const std::string token = sign_in();
  devserver::Fault fault;
  // A count of -1 makes every request in this test fail, so the error paths write their log lines.
  fault.count = -1;
  server_->faults().add(fault);
  bool done = false;
  api_->login_with_email_and_pass("ann@example.com", "secret1", [&](bool, auto) { done = true; });
  ASSERT_TRUE(wait_for(done));
  done = false;
  api_->get_screencasts([&](bool, auto) { done = true; });
  ASSERT_TRUE(wait_for(done));
  for (const auto& line : logs()) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(kApiToken), std::string::npos) << line;
    // No line may hold the user's token, the API key or the user agent, which carries the token.
    EXPECT_EQ(line.find("Quorbly v"), std::string::npos) << line;
  }
  for (const auto& line : traces())
    EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST_F(WebAPITest, AScreencastFromCreationToItsThumbnailAndDeletion) {
  sign_in();
  auto screencast = create_recording();
  ASSERT_TRUE(screencast);
  EXPECT_TRUE(screencast->is_uploaded());
  auto created = request_to("POST", "/api/screencasts");
  // A screencast is created by an empty POST: no Content-Type and a Content-Length of 0.
  EXPECT_EQ(created.body, "");
  EXPECT_EQ(created.header("Content-Type"), "");
  EXPECT_EQ(created.header("Content-Length"), "0");

  bool done = false;
  api_->get_thumb_url_for_screencast(*screencast, [&](bool success, auto url) {
    EXPECT_TRUE(success);
    // Success with no address means the thumbnail is not made yet.
    EXPECT_FALSE(url);  // not yet
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  request_to("GET", "/api/screencasts/" + screencast->id());

  // The service's answer decides whether the report is sent again: a fault may pass, a
  // screencast the service no longer has never becomes done.
  struct DoneCase {
    std::optional<devserver::Fault::Kind> fault;
    std::string id;
    DoneReportOutcome expected;
  };
  // A 500 or a dropped connection fails, so the report is sent again; an id the service lacks is
  // gone; the real id is acknowledged.
  const DoneCase done_cases[] = {
      {devserver::Fault::Kind::status_500, screencast->id(), DoneReportOutcome::failed},
      {devserver::Fault::Kind::drop, screencast->id(), DoneReportOutcome::failed},
      {std::nullopt, "999999", DoneReportOutcome::gone},
      {std::nullopt, screencast->id(), DoneReportOutcome::acknowledged},
  };
  for (const auto& done_case : done_cases) {
    if (done_case.fault) {
      devserver::Fault fault;
      fault.kind = *done_case.fault;
      fault.path = "*/done_recording";
      server_->faults().add(fault);
    }
    auto reported = Screencast::from_json({{"id", done_case.id}});
    std::optional<DoneReportOutcome> outcome;
    // Reported from the capture thread; the outcome comes on the main queue.
    std::thread([&] {
      api_->recording_completed(*reported, [&](DoneReportOutcome o) { outcome = o; });
    }).join();
    // The thread was joined before the loop runs, so the outcome can arrive only through the
    // loop's queue.
    ASSERT_TRUE(loop_.run_until([&] { return outcome.has_value(); })) << done_case.id;
    EXPECT_EQ(*outcome, done_case.expected) << done_case.id;
  }
  auto done_recording =
      request_to("PUT", "/api/screencasts/" + screencast->id() + "/done_recording");
  // The done report is a PUT with no body.
  EXPECT_EQ(done_recording.header("Content-Length"), "0");

  done = false;
  api_->get_thumb_url_for_screencast(*screencast, [&](bool success, auto url) {
    EXPECT_TRUE(success);
    ASSERT_TRUE(url);
    // Once the recording is done, the thumbnail has an address: /thumbnails/<id>.png on the
    // server.
    EXPECT_EQ(*url, server_->base_url() + "/thumbnails/" + screencast->id() + ".png");
    done = true;
  });
  ASSERT_TRUE(wait_for(done));

  done = false;
  std::vector<std::shared_ptr<Screencast>> listed;
  api_->get_screencasts([&](bool success, auto screencasts) {
    EXPECT_TRUE(success);
    listed = screencasts;
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->id(), screencast->id());
  // The list is fetched with no query string.
  EXPECT_EQ(request_to("GET", "/api/screencasts").query, "");

  done = false;
  api_->delete_screencast(screencast->id(), [&](bool success) {
    EXPECT_TRUE(success);
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  request_to("DELETE", "/api/screencasts/" + screencast->id());

  done = false;
  // After deletion the thumbnail lookup fails outright.
  api_->get_thumb_url_for_screencast(*screencast, [&](bool success, auto url) {
    EXPECT_FALSE(success);
    EXPECT_FALSE(url);
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  done = false;
  api_->get_screencasts([&](bool success, auto screencasts) {
    EXPECT_TRUE(success);
    EXPECT_TRUE(screencasts.empty());
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
}

TEST_F(WebAPITest, SignOnTokensAreRead) {
  sign_in();
  bool done = false;
  std::shared_ptr<SSOToken> token;
  api_->fetch_sso_token([&](std::shared_ptr<SSOToken> t) {
    token = t;
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  ASSERT_TRUE(token);
  // A signed-in user gets a non-empty token whose expiry lies ahead.
  EXPECT_FALSE(token->token().empty());
  ASSERT_TRUE(token->expires_at());
  EXPECT_GT(*token->expires_at(), std::chrono::system_clock::now());
  request_to("POST", "/api/sso_tokens");

  // Signed out, the callback gets no token.
  sign_out();
  done = false;
  api_->fetch_sso_token([&](std::shared_ptr<SSOToken> t) {
    EXPECT_FALSE(t);
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
}

TEST_F(WebAPITest, EmailsAreRenderedAndDelivered) {
  sign_in();
  auto screencast = create_recording();
  auto email = std::make_shared<Email>(json{
      {"screencast_id", screencast->id()},
      {"subject", "Look & see"},
      {"message", "Hi!"},
      {"recipients", {"Bob <bob@example.com>", "cy@example.com <cy@example.com>", " <d@e.io>"}}});
  bool done = false;
  api_->get_html_email(email, [&](bool success, std::shared_ptr<Email> rendered) {
    EXPECT_TRUE(success);
    // The same Email object comes back, now holding its id and rendered body.
    EXPECT_EQ(rendered, email);
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  EXPECT_FALSE(email->id().empty());
  EXPECT_NE(email->email_body().find("Hi!"), std::string::npos);
  // Keys are sorted, each recipient is sent under a repeated email[recipients][] key, and '!', '
  // ', '<', '>', '@' and '&' are escaped.
  const std::string expected_body =
      "email[message]=Hi%21&email[recipients][]=Bob%20%3Cbob%40example.com%3E"
      "&email[recipients][]=cy%40example.com%20%3Ccy%40example.com%3E"
      "&email[recipients][]=%20%3Cd%40e.io%3E&email[screencast_id]=" +
      screencast->id() + "&email[subject]=Look%20%26%20see";
  EXPECT_EQ(request_to("POST", "/api/emails").body, expected_body);

  done = false;
  api_->deliver_email(*email, [&](bool success) {
    EXPECT_TRUE(success);
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  // Delivery sends the very same fields as rendering.
  EXPECT_EQ(request_to("POST", "/api/emails/deliver").body, expected_body);
  // A delivered email leaves a file in the outbox under data_.
  EXPECT_FALSE(std::filesystem::is_empty(data_ / "outbox"));
}

TEST_F(WebAPITest, InjectedFailuresReachTheCallbacksAsFailures) {
  sign_in();
  // A 500, a reply that is not JSON and a dropped connection each reach the callback as a failure
  // with an empty list.
  for (auto kind : {devserver::Fault::Kind::status_500, devserver::Fault::Kind::not_json,
                    devserver::Fault::Kind::drop}) {
    devserver::Fault fault;
    fault.kind = kind;
    fault.path = "/api/screencasts";
    server_->faults().add(fault);
    bool done = false;
    api_->get_screencasts([&](bool success, auto screencasts) {
      EXPECT_FALSE(success);
      EXPECT_TRUE(screencasts.empty());
      done = true;
    });
    ASSERT_TRUE(wait_for(done));
  }
  // With the server gone, creation fails and gives no screencast.
  server_->halt();
  bool done = false;
  api_->create_recording([&](bool success, auto screencast) {
    EXPECT_FALSE(success);
    EXPECT_FALSE(screencast);
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
}

TEST_F(WebAPITest, TheDevelopmentSwitchChoosesTheAddressAndAlwaysCountsAsReachable) {
  EXPECT_EQ(api_->base_url(), server_->base_url() + "/api/");
  // In development the API counts as reachable, whatever the watcher says.
  EXPECT_TRUE(api_->is_reachable());
  server_->halt();
  api_->reachability()->check_now();
  // The watcher itself does see the halted server.
  EXPECT_TRUE(loop_.run_until([&] { return !api_->reachability()->is_reachable(); }));
  EXPECT_TRUE(api_->is_reachable());

  settings_.development = false;
  settings_.production_hostname = "service.example";
  settings_.production_port = 443;
  // Outside development the address is the production host over https, and reachability is the
  // watcher's answer.
  Config::set_settings(settings_);
  EXPECT_EQ(api_->base_url(), "https://service.example/api/");
  EXPECT_EQ(api_->production_hostname(), "service.example");
  EXPECT_FALSE(api_->is_reachable());  // now the watcher's answer
  // Changing the settings leaves the build's own development address untouched.
  EXPECT_EQ(Config::build_settings().development_base_address, "http://0.0.0.0:5000");
}

TEST_F(WebAPITest, ARequestThatGetsNoResponseHasTheHostLookedAtAgain) {
  // The first probe is allowed to finish, so the watcher starts out reachable.
  settle(*api_);
  loop_.run_until_idle();
  ASSERT_TRUE(api_->reachability()->is_reachable());
  server_->halt();
  bool done = false;
  api_->get_screencasts([&](bool success, auto) {
    EXPECT_FALSE(success);
    done = true;
  });
  ASSERT_TRUE(wait_for(done));
  // Nobody asked the watcher and no time passed: the failed request had the host probed.
  EXPECT_TRUE(loop_.run_until([&] { return !api_->reachability()->is_reachable(); }));
}

TEST_F(WebAPITest, ReachabilityChangesArePostedWhenTheServerStopsAndStarts) {
  settings_.development = false;
  // Outside development, is_reachable() follows the watcher, so it tracks each change below.
  Config::set_settings(settings_);
  // The fixture's client has made its first probe; its notices go before anyone listens.
  settle(*api_);
  loop_.run_until_idle();
  clear_logs();
  int interface_notices = 0;
  // Counts interface state notices; the three reachability changes below come with three of them.
  auto observer =
      platform::core::observe(IntefaceStateChanged, [&](const auto&) { ++interface_notices; });
  std::vector<bool> changes;
  auto changed = platform::core::observe(
      platform::net::kReachabilityChangedNotification,
      [&](const platform::core::Notification& notice) {
        // The notice carries the watcher whose state changed.
        auto watcher = std::any_cast<std::shared_ptr<platform::net::Reachability>>(notice.object);
        changes.push_back(watcher->is_reachable());
      });
  // A client made now starts watching at once.
  api_ = std::make_unique<WebAPI>(session_);
  // The new client's first probe finds the server up.
  ASSERT_TRUE(loop_.run_until([&] { return changes.size() == 1; }));
  EXPECT_TRUE(api_->is_reachable());

  server_->halt();
  // Asked at once instead of waiting for the timer.
  api_->reachability()->check_now();
  ASSERT_TRUE(loop_.run_until([&] { return changes.size() == 2; }));
  EXPECT_FALSE(api_->is_reachable());

  ASSERT_TRUE(server_->start());
  // The restart is noticed only when the watcher's 10 s timer fires.
  loop_.advance(platform::core::seconds(10));  // the watcher's own timer
  ASSERT_TRUE(loop_.run_until([&] { return changes.size() == 3; }));
  EXPECT_TRUE(api_->is_reachable());

  EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(interface_notices, 3);
  auto lines = traces();
  // "became reachable" appears twice, once for the first probe and once after the restart.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "API became reachable"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "API became unreachable :*("), 1);
  // Settled before the fixture tears down.
  settle(*api_);
}

}  // namespace
}  // namespace quorbly::test_support
