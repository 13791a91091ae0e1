// Replies with missing keys or values of the wrong type are failures, never crashes.

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "app/api/web_api.h"
#include "app/lib/config.h"
#include "app/lib/website_opener.h"
#include "app/models/email.h"
#include "app/models/google_user_info.h"
#include "app/models/screencast.h"
#include "app/models/user_session.h"
#include "platform/core/log.h"
#include "platform/core/user_defaults.h"
#include "platform/net/reachability.h"
#include "tests/support/core/memory_url_opener.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/net/local_server.h"

namespace quorbly::test_support {
namespace {

using nlohmann::json;

// Points WebAPI at a local server that answers every GET, POST, PUT and DELETE with the same body
// and status. reply_with sets both, so each test can feed the client whatever reply it wants.
class OddRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs on the server's threads, so it reads body_ and status_ and records targets_ under
    // mutex_.
    auto answer = [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      targets_.push_back(request.target);
      response.status = status_;
      response.set_content(body_, "application/json");
    };
    auto& s = local_.server();
    s.Get(".*", answer);
    s.Post(".*", answer);
    s.Put(".*", answer);
    s.Delete(".*", answer);
    s.Delete(".*", answer);
    ASSERT_GT(local_.start(), 0);
    // Development mode, the base address and the production host and port all point at the local
    // server, so requests reach it whichever address the API chooses.
    auto settings = Config::build_settings();
    settings.development = true;
    settings.development_base_address = "http://127.0.0.1:" + std::to_string(local_.port());
    settings.production_hostname = "127.0.0.1";
    settings.production_port = local_.port();
    Config::set_settings(settings);
    // Collects system log lines under the same lock, for tests that count them.
    platform::core::set_system_log_sink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      logs_.push_back(line);
    });
    api_ = std::make_unique<WebAPI>(session_);
  }

  void TearDown() override {
    // Stops the reachability notifier, then waits for a job queued after it on the reachability
    // queue. Only then is the API destroyed, so nothing still running there uses it.
    api_->reachability()->stop_notifier();
    auto done = std::make_shared<std::atomic<bool>>(false);
    api_->reachability()->queue().async([done] { *done = true; });
    loop_.run_until([&done] { return done->load(); });
    api_.reset();
    platform::core::set_system_log_sink(nullptr);
    Config::restore_build_settings();
  }

  void reply_with(const std::string& body, int status = 200) {
    std::lock_guard lock(mutex_);
    body_ = body;
    status_ = status;
  }

  // Hands start a done flag that the test's callback sets, then pumps the loop until it is set;
  // the assert fails the test if the callback never comes.
  template <class Start>
  void run(Start start) {
    bool done = false;
    start(done);
    ASSERT_TRUE(loop_.run_until([&] { return done; }));
  }

  platform::core::TestEventLoop loop_;
  LocalServer local_;
  UserSession session_{platform::core::UserDefaults::standard()};
  std::unique_ptr<WebAPI> api_;
  std::mutex mutex_;
  std::string body_ = "{}";
  int status_ = 200;
  std::vector<std::string> targets_;  // as sent, before the server decodes them
  std::vector<std::string> logs_;
};

// A complete user reply; tests remove or corrupt parts of it.
const json kUser = {{"name", "Ann"},       {"email", "a@example.com"}, {"user_id", 1},
                    {"auth_token", "tok"}, {"provider", "email"},      {"locale", "en"},
                    {"uid", nullptr},      {"email_verified", false}};

TEST_F(OddRepliesTest, SignInRepliesWithoutACompleteUserAreFailures) {
  // From replies that are not objects up to one with name, e-mail, id and token but none of
  // kUser's other keys, each must fail both ways of signing in.
  for (const char* body :
       {"null", "[]", "\"text\"", "{}", R"({"name":"Ann"})",
        R"({"name":"Ann","email":"a@example.com","user_id":1,"auth_token":"t"})"}) {
    reply_with(body);
    run([&](bool& done) {
      api_->login_with_email_and_pass("a@example.com", "p", [&](bool success, auto user) {
        EXPECT_FALSE(success) << body;
        EXPECT_FALSE(user) << body;
        done = true;
      });
    });
    run([&](bool& done) {
      api_->login_or_create_user_with_google_info(GoogleUserInfo(), [&](bool success, auto user) {
        EXPECT_FALSE(success) << body;
        EXPECT_FALSE(user) << body;
        done = true;
      });
    });
  }
  // The full user succeeds, which shows that the failures above came from the replies themselves.
  reply_with(kUser.dump());
  run([&](bool& done) {
    api_->login_with_email_and_pass("a@example.com", "p", [&](bool success, auto user) {
      EXPECT_TRUE(success);
      EXPECT_TRUE(user);
      done = true;
    });
  });
}

// A reply nested far deeper than any real one is refused as it is read, before a record copies
// it (which would recurse once per level and overflow the stack).
TEST_F(OddRepliesTest, DeeplyNestedRepliesAreFailuresNotCrashes) {
  // 100000 opening and then 100000 closing brackets: one array nested 100000 levels deep.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  json user = kUser;
  user["name"] = nullptr;
  std::string sign_in = user.dump();
  // Puts the deep array where name's null was, leaving the rest of the reply a valid user.
  sign_in.replace(sign_in.find("null"), 4, deep);
  reply_with(sign_in);
  run([&](bool& done) {
    api_->login_with_email_and_pass("a@example.com", "p", [&](bool success, auto signed_in) {
      EXPECT_FALSE(success);
      EXPECT_FALSE(signed_in);
      done = true;
    });
  });
  // The same depth inside one screencast fails the whole list, not only that entry.
  reply_with(R"({"screencasts":[{"id":1,"file_name":)" + deep + "}]}");
  run([&](bool& done) {
    api_->get_screencasts([&](bool success, auto screencasts) {
      EXPECT_FALSE(success);
      EXPECT_TRUE(screencasts.empty());
      done = true;
    });
  });
}

TEST_F(OddRepliesTest, RegistrationLooksAtErrorsFirst) {
  struct Case {
    json reply;
    bool success;
    std::vector<std::string> errors;
  };
  json with_errors = kUser;
  with_errors["errors"] = {"Email has already been taken"};
  json errors_false = kUser;
  errors_false["errors"] = false;
  // errors wins even over a complete user, and false counts as none. An object of field to
  // messages becomes one "field message" line per message, and a string is its own message. Any
  // other value, or a reply without errors or a user, gives the generic message.
  const Case cases[] = {
      {with_errors, false, {"Email has already been taken"}},
      {errors_false, true, {}},
      {{{"errors", {{"email", {"is invalid", "is taken"}}}}},
       false,
       {"email is invalid", "email is taken"}},
      {{{"errors", "Nope"}}, false, {"Nope"}},
      {{{"errors", 5}}, false, {"Failed to create user"}},
      {json::object(), false, {"Failed to create user"}},
      {json::array(), false, {"Failed to create user"}},
  };
  for (const auto& c : cases) {
    reply_with(c.reply.dump());
    run([&](bool& done) {
      api_->regsiter_with_email_and_pass("Ann", "a@example.com", "secret1",
                                         [&](bool success, auto user, auto errors) {
                                           EXPECT_EQ(success, c.success) << c.reply;
                                           // A user is handed back exactly when registration
                                           // succeeds.
                                           EXPECT_EQ(user != nullptr, c.success) << c.reply;
                                           EXPECT_EQ(errors, c.errors) << c.reply;
                                           done = true;
                                         });
    });
  }
}

TEST_F(OddRepliesTest, ScreencastListsNeedTheirList) {
  // An empty body, no list, a list of the wrong type and a bare array all fail with no
  // screencasts.
  for (const char* body : {"", "{}", R"({"screencasts":{}})", R"({"screencasts":"x"})", "[1]"}) {
    reply_with(body);
    run([&](bool& done) {
      api_->get_screencasts([&](bool success, auto screencasts) {
        EXPECT_FALSE(success) << body;
        EXPECT_TRUE(screencasts.empty());
        done = true;
      });
    });
  }
  // The non-object entry and the id holding a path are skipped, with one log line each. A duration
  // of the wrong type does not cost its entry, and a numeric id is read as the string "1".
  reply_with(R"({"screencasts":[{"id":1},"bad",{"id":"../x"},{"id":2,"duration":"long"}]})");
  run([&](bool& done) {
    api_->get_screencasts([&](bool success, auto screencasts) {
      EXPECT_TRUE(success);
      ASSERT_EQ(screencasts.size(), 2u);
      EXPECT_EQ(screencasts[0]->id(), "1");
      EXPECT_EQ(screencasts[1]->id(), "2");
      done = true;
    });
  });
  std::lock_guard lock(mutex_);
  EXPECT_EQ(std::count_if(logs_.begin(), logs_.end(),
                          [](const auto& line) {
                            return line.rfind("Skipped a screencast of the list: ", 0) == 0;
                          }),
            2);
}

TEST_F(OddRepliesTest, CreatedScreencastsNeedAUsableObject) {
  // Missing, an array, a null id, an id with a slash, or a bare string: each fails without a
  // screencast.
  for (const char* body : {"{}", R"({"screencast":[]})", R"({"screencast":{"id":null}})",
                           R"({"screencast":{"id":"a/b"}})", R"({"screencast":"7"})"}) {
    reply_with(body);
    run([&](bool& done) {
      api_->create_recording([&](bool success, auto screencast) {
        EXPECT_FALSE(success) << body;
        EXPECT_FALSE(screencast) << body;
        done = true;
      });
    });
  }
}

TEST_F(OddRepliesTest, ThumbnailAddresses) {
  struct Case {
    const char* body;
    bool success;
    std::optional<std::string> url;
  };
  // A missing or non-object screencast fails. An absent, null or empty address succeeds with none,
  // and an address of the wrong type fails.
  const Case cases[] = {
      {"{}", false, std::nullopt},
      {R"({"screencast":3})", false, std::nullopt},
      {R"({"screencast":{}})", true, std::nullopt},
      {R"({"screencast":{"big_thumbnail_image_url":null}})", true, std::nullopt},
      {R"({"screencast":{"big_thumbnail_image_url":""}})", true, std::nullopt},
      {R"({"screencast":{"big_thumbnail_image_url":5}})", false, std::nullopt},
      {R"({"screencast":{"big_thumbnail_image_url":"https://t/1.png"}})", true, "https://t/1.png"},
  };
  Screencast screencast;
  screencast.set_id("1");
  for (const auto& c : cases) {
    reply_with(c.body);
    run([&](bool& done) {
      api_->get_thumb_url_for_screencast(screencast, [&](bool success, auto url) {
        EXPECT_EQ(success, c.success) << c.body;
        EXPECT_EQ(url, c.url) << c.body;
        done = true;
      });
    });
  }
}

// An id is one path segment whatever it holds: percent-encoded, it can never step up the path.
TEST_F(OddRepliesTest, AScreencastIdIsSentAsOnePercentEncodedPathSegment) {
  run([&](bool& done) { api_->delete_screencast("a/../b", [&](bool) { done = true; }); });
  std::lock_guard lock(mutex_);
  ASSERT_EQ(targets_.size(), 1u);
  // Each slash becomes %2F, so the server sees the single segment a%2F..%2Fb and no step to a
  // parent.
  EXPECT_EQ(targets_[0], "/api/screencasts/a%2F..%2Fb");
}

TEST_F(OddRepliesTest, SignOnTokensAndRenderedEmails) {
  // No token object, a string in its place, a non-string token and an empty token each give no
  // token.
  for (const char* body : {"{}", R"({"sso_token":"x"})", R"({"sso_token":{"token":5}})",
                           R"({"sso_token":{"token":""}})"}) {
    reply_with(body);
    run([&](bool& done) {
      api_->fetch_sso_token([&](auto token) {
        EXPECT_FALSE(token) << body;
        done = true;
      });
    });
  }
  reply_with(R"({"sso_token":{"token":"t","expires_at":"2030-01-01T00:00:00.5Z"}})");
  run([&](bool& done) {
    api_->fetch_sso_token([&](auto token) {
      ASSERT_TRUE(token);
      EXPECT_EQ(token->token(), "t");
      EXPECT_FALSE(token->expires_at());  // another form: counts as expired
      done = true;
    });
  });

  auto email = std::make_shared<Email>();
  // No body, a non-scalar id, a non-string body, or no email at all: each fails without a
  // rendering.
  for (const char* body : {"{}", R"({"email":{"id":1}})", R"({"email":{"id":[],"email_body":"x"}})",
                           R"({"email":{"id":1,"email_body":7}})"}) {
    reply_with(body);
    run([&](bool& done) {
      api_->get_html_email(email, [&](bool success, auto rendered) {
        EXPECT_FALSE(success) << body;
        EXPECT_FALSE(rendered) << body;
        done = true;
      });
    });
  }
  // Failed replies leave the email untouched, so its id is still empty.
  EXPECT_TRUE(email->id().empty());
}

TEST_F(OddRepliesTest, ATokenIsEscapedWhereItIsAppended) {
  auto opener = std::make_shared<platform::core::MemoryUrlOpener>();
  // The token holds a space, '&', '=' and '#', each of which would change the query if appended as
  // it is.
  reply_with(R"({"sso_token":{"token":"a b&c=d#e","expires_at":"2099-01-01T00:00:00Z"}})");
  WebsiteOpener website(*api_, *opener);
  const std::string page = "http://127.0.0.1:" + std::to_string(local_.port()) + "/watch/1";
  website.open_as_logged_in(page);
  ASSERT_TRUE(loop_.run_until([&] { return !opener->opened().empty(); }));
  // Each of them arrives percent-encoded in the opened address.
  EXPECT_EQ(opener->opened().back(), page + "?sso_token=a%20b%26c%3Dd%23e");
}

}  // namespace
}  // namespace quorbly::test_support
