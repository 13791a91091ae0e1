/*
 * Unit-tests UserSession against an in-memory keychain that can be made to fail reads, writes or
 * deletes, or to hold its work until released. The fixture installs that keychain and a temporary
 * defaults file as the standard services, counts logged-out notices and captures logs. Keychain
 * work answers only when the event loop runs, which lets the tests check what happens before and
 * after each answer. They cover loading, signing in e-mail and Google users, refusing bad users or
 * tokens before anything changes, failure reports and logout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/lib/notifications.h"
#include "app/models/google_auth.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"
#include "platform/net/oauth2_authorization.h"
#include "tests/support/child_process.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/memory_keychain.h"

namespace quorbly {
namespace {

using nlohmann::json;
using platform::core::UserDefaults;
using platform::net::Keychain;
using platform::net::MemoryKeychain;

// A complete e-mail user; its password holds & and =, which must come back unchanged from the
// stored text.
json email_user_attributes() {
  return {{"name", "Ann"},        {"email", "ann@example.com"}, {"user_id", 7},
          {"auth_token", "tok7"}, {"email_verified", true},     {"password", "pa-&ss=word"}};
}

// A Google user is the e-mail user without a password, at the address named in kOAuthItem.
json google_user_attributes() {
  json attributes = email_user_attributes();
  attributes.erase("password");
  attributes["email"] = "dev.user@example.com";
  return attributes;
}

// The item a Google sign-in leaves under the OAuth account; its email matches
// google_user_attributes.
const std::string kOAuthItem =
    R"({"refresh_token":"r","email":"dev.user@example.com","user_id":"1"})";

class UserSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installs the fixture's defaults as standard before any session work; TearDown clears them
    // before removing their folder.
    UserDefaults::set_standard(defaults);
    logged_out =
        platform::core::observe(UserLoggedOut, [this](const auto&) { ++logged_out_posts; });
  }
  void TearDown() override {
    UserDefaults::set_standard(nullptr);
    std::filesystem::remove_all(dir);
  }

  void store_user(const json& attributes) {
    // Stores the user in the same serialized form the session writes, so load sees what a real
    // sign-in would leave.
    keychain->set_password("Quorbly", "usersession", User(attributes).serialize());
  }
  std::optional<std::string> stored_user() { return keychain->stored("Quorbly", "usersession"); }
  std::optional<std::string> stored_oauth() { return keychain->stored("Quorbly", "OAuth"); }
  std::shared_ptr<GoogleAuth> google_auth_for(const std::string& email) {
    // An authorisation with the Google settings and its user set to this address with id 1.
    auto auth = std::make_shared<platform::net::OAuth2Authorization>(GoogleAuth::oauth_settings());
    auth->set_user(email, "1");
    return std::make_shared<GoogleAuth>(auth);
  }

  // Loads the stored session and lets the keychain's answer arrive.
  void load(UserSession& s) {
    bool loaded = false;
    s.load_from_keychain([&loaded](UserSession&) { loaded = true; });
    // The keychain answers on the loop, so the callback has run only once the loop is idle.
    loop.run_until_idle();
    EXPECT_TRUE(loaded);
  }
  // Hears the outcome of a keychain write or delete.
  UserSession::KeychainCallback record_outcome() {
    // Clears the last outcome so that an earlier answer cannot pass for this call's answer.
    outcome.reset();
    return [this](const std::optional<std::string>& error) { outcome = error; };
  }

  // The keychain answered and reported no error.
  bool succeeded() const { return outcome.has_value() && !outcome->has_value(); }

  platform::core::TestEventLoop loop;
  // The outer optional says whether the keychain answered, the inner one holds its error, if any.
  std::optional<std::optional<std::string>> outcome;
  // Members are built in declaration order, so the keychain exists before installed_keychain makes
  // it the standard one, and dir exists before defaults names a file in it.
  std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
  test_support::ScopedService<Keychain> installed_keychain{&Keychain::set_standard, keychain};
  std::filesystem::path dir = test_support::make_temp_dir("user-session");
  std::shared_ptr<UserDefaults> defaults =
      std::make_shared<UserDefaults>(dir / "defaults.json", "com.example.Test");
  platform::core::NotificationObserver logged_out;
  int logged_out_posts = 0;
  // Built from *defaults, which is declared above and so already exists.
  UserSession session{*defaults};
  test_support::LogCapture log;
};

TEST_F(UserSessionTest, Names) {
  EXPECT_STREQ(UserSession::KEYCHAIN_SERVICE_NAME, "Quorbly");
  EXPECT_STREQ(UserSession::USER_SESSION_KEY_NAME, "usersession");
}

TEST_F(UserSessionTest, FirstLaunchEndsSignedOutAndPostsOnce) {
  UserSession* loaded = nullptr;
  session.load_from_keychain([&loaded](UserSession& s) { loaded = &s; });
  // The callback must not run synchronously, even when nothing is stored.
  EXPECT_EQ(loaded, nullptr) << "answered before the keychain did";
  loop.run_until_idle();
  EXPECT_EQ(loaded, &session);
  EXPECT_FALSE(session.is_logged_in());
  EXPECT_FALSE(session.is_google_authenticated());
  EXPECT_EQ(session.auth_token(), std::nullopt);
  // A first launch with nothing stored still posts one logged-out notice and writes nothing.
  EXPECT_EQ(logged_out_posts, 1);
  EXPECT_EQ(keychain->size(), 0u);
}

struct LoadCase {
  const char* label;
  std::optional<json> user;
  std::optional<std::string> raw_text;
  std::optional<std::string> oauth_item;
  bool logged_in;
  bool google;
  int posts;
  bool items_left;
};

TEST_F(UserSessionTest, LoadTable) {
  json empty_name = email_user_attributes();
  empty_name["name"] = "";
  json broken_token = email_user_attributes();
  broken_token["auth_token"] = "tok\r\n7";
  // Rows whose stored user has an empty required value, a token with a line break, or text that
  // does not parse end signed out with one notice, and the stored user item is deleted. Only the
  // Google user row with an item that holds an address is Google authenticated; the same item
  // beside the e-mail user is ignored.
  const std::vector<LoadCase> cases = {
      {"e-mail user, no OAuth item", email_user_attributes(), {}, {}, true, false, 0, true},
      {"Google user with its item", google_user_attributes(), {}, kOAuthItem, true, true, 0, true},
      {"Google user whose item was removed",
       google_user_attributes(),
       {},
       {},
       true,
       false,
       0,
       true},
      {"e-mail user with an item left from a refused Google sign-in",
       email_user_attributes(),
       {},
       kOAuthItem,
       true,
       false,
       0,
       true},
      {"required value stored empty", empty_name, {}, kOAuthItem, false, false, 1, false},
      {"empty text", {}, std::string(""), {}, false, false, 1, false},
      {"token with a line break", broken_token, {}, {}, false, false, 1, false},
      {"garbage text", {}, std::string("no pairs at all"), {}, false, false, 1, false},
      {"OAuth item without address",
       google_user_attributes(),
       {},
       std::string(R"({"refresh_token":"r"})"),
       true,
       false,
       0,
       true},
  };
  for (const auto& c : cases) {
    logged_out_posts = 0;
    // Clears both accounts so that no row sees items left by the row before.
    for (auto account : {"usersession", "OAuth"})
      keychain->delete_password("Quorbly", account);
    if (c.user) store_user(*c.user);
    if (c.raw_text) keychain->set_password("Quorbly", "usersession", *c.raw_text);
    if (c.oauth_item) keychain->set_password("Quorbly", "OAuth", *c.oauth_item);
    UserSession s{*defaults};
    load(s);
    EXPECT_EQ(s.is_logged_in(), c.logged_in) << c.label;
    EXPECT_EQ(s.is_google_authenticated(), c.google) << c.label;
    EXPECT_EQ(logged_out_posts, c.posts) << c.label;
    EXPECT_EQ(stored_user().has_value(), c.items_left) << c.label;
    if (c.logged_in) {
      EXPECT_EQ(s.auth_token(), "tok7") << c.label;
      EXPECT_EQ(s.user()->user_id(), "7") << c.label;  // text after the keychain
    }
  }
}

TEST_F(UserSessionTest, PasswordWithSeparatorSurvivesTheKeychain) {
  store_user(email_user_attributes());
  load(session);
  ASSERT_TRUE(session.is_logged_in());
  EXPECT_EQ(session.user()->password(), "pa-&ss=word");
}

TEST_F(UserSessionTest, UnreadableKeychainKeepsTheStoredSession) {
  store_user(email_user_attributes());
  keychain->set_password("Quorbly", "OAuth", kOAuthItem);
  // Reads fail while both items remain, so a locked keyring must not be taken for a broken
  // session.
  keychain->fail_reads("The keyring is locked");
  load(session);
  // The run ends signed out and posts the notice, but both items stay and the failure is logged.
  EXPECT_FALSE(session.is_logged_in());
  EXPECT_EQ(logged_out_posts, 1);
  EXPECT_TRUE(stored_user());
  EXPECT_TRUE(stored_oauth());
  ASSERT_FALSE(log.logs().empty());
  EXPECT_EQ(log.logs()[0], "Could not read the stored session: The keyring is locked");
}

TEST_F(UserSessionTest, AuthenticatedEmailUserIsStoredWithItsPassword) {
  keychain->set_password("Quorbly", "OAuth", kOAuthItem);  // left from a refused Google sign-in
  auto user = std::make_shared<User>(email_user_attributes());
  // With no Google authorisation, the sign-in stores the user and removes the leftover OAuth item.
  EXPECT_EQ(session.authenticated(user, nullptr), std::nullopt);
  EXPECT_TRUE(session.is_logged_in());
  EXPECT_FALSE(session.is_google_authenticated());
  EXPECT_EQ(session.auth_token(), "tok7");
  EXPECT_EQ(stored_user(), user->serialize());
  EXPECT_EQ(stored_oauth(), std::nullopt);
  EXPECT_EQ(defaults->read_setting("logged_in_previously"),
            platform::core::SettingValue(std::string("yes")));
  // A successful sign-in writes exactly one trace line and records logged_in_previously as yes.
  EXPECT_EQ(log.traces(), std::vector<std::string>{"Success user authenticated"});
  EXPECT_EQ(logged_out_posts, 0);

  // The next launch finds the same user, and no Google account.
  UserSession next{*defaults};
  load(next);
  EXPECT_TRUE(next.is_logged_in());
  EXPECT_FALSE(next.is_google_authenticated());
  EXPECT_EQ(next.user()->password(), "pa-&ss=word");
}

TEST_F(UserSessionTest, AuthenticatedGoogleUserKeepsItsAuthorisation) {
  keychain->set_password("Quorbly", "OAuth", kOAuthItem);  // written by the sign-in
  auto google_auth = google_auth_for("dev.user@example.com");
  EXPECT_EQ(session.authenticated(std::make_shared<User>(google_user_attributes()), google_auth),
            std::nullopt);
  EXPECT_TRUE(session.is_google_authenticated());
  // The session keeps the very authorisation object passed in, and leaves the OAuth item in place.
  EXPECT_EQ(session.google_auth(), google_auth);
  EXPECT_EQ(stored_oauth(), kOAuthItem);
  UserSession next{*defaults};
  load(next);
  EXPECT_TRUE(next.is_google_authenticated());
  EXPECT_EQ(next.google_auth()->email_address(), "dev.user@example.com");
  // A reload rebuilds the authorisation from the stored item, with the address but no access
  // token.
  EXPECT_EQ(next.google_auth()->access_token(), std::nullopt);
}

TEST_F(UserSessionTest, InvalidUserIsRefusedBeforeAnythingChanges) {
  auto valid = std::make_shared<User>(email_user_attributes());
  ASSERT_EQ(session.authenticated(valid, nullptr), std::nullopt);
  log.clear();
  // Clears the marker so that the check below shows a refused user does not set it again.
  defaults->store_setting("logged_in_previously", std::nullopt);
  json attributes = email_user_attributes();
  attributes.erase("email_verified");
  auto invalid = std::make_shared<User>(attributes);
  // A user without email_verified is refused even with a Google authorisation, and a null user
  // gets the same message.
  EXPECT_EQ(session.authenticated(invalid, google_auth_for("x@example.com")),
            "Cannot save authentication to keychain because user is not valid");
  EXPECT_EQ(session.authenticated(nullptr, nullptr),
            "Cannot save authentication to keychain because user is not valid");
  // The earlier user, its stored item, the traces and the marker all stay as they were.
  EXPECT_EQ(session.user(), valid);
  EXPECT_FALSE(session.is_google_authenticated());
  EXPECT_EQ(stored_user(), valid->serialize());
  EXPECT_TRUE(log.traces().empty());
  EXPECT_EQ(defaults->read_setting("logged_in_previously"), std::nullopt);
}

TEST_F(UserSessionTest, FailedKeychainWriteIsReported) {
  keychain->fail_writes("The keyring is locked");
  auto user = std::make_shared<User>(email_user_attributes());
  // authenticated returns nullopt because it accepted the user; the failed write shows only
  // through the callback once the loop runs.
  EXPECT_EQ(session.authenticated(user, nullptr, record_outcome()), std::nullopt);
  EXPECT_TRUE(session.is_logged_in());  // signed in for this run
  loop.run_until_idle();
  EXPECT_EQ(outcome, std::optional<std::string>(
                         "Could not save the session to the keychain: The keyring is locked"));
  EXPECT_TRUE(session.is_logged_in());
  EXPECT_EQ(stored_user(), std::nullopt);
  // save_to_keychain retries the write; it keeps failing until fail_writes is cleared.
  session.save_to_keychain(record_outcome());
  loop.run_until_idle();
  EXPECT_EQ(outcome, std::optional<std::string>(
                         "Could not save the session to the keychain: The keyring is locked"));
  keychain->fail_writes(std::nullopt);
  session.save_to_keychain(record_outcome());
  loop.run_until_idle();
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(stored_user(), user->serialize());
}

TEST_F(UserSessionTest, SaveWithoutValidUserStoresNothing) {
  // With no user the refusal is reported at once, before any loop run, and nothing is written.
  session.save_to_keychain(record_outcome());
  EXPECT_EQ(outcome, std::optional<std::string>(
                         "Cannot save authentication to keychain because user is not valid"));
  EXPECT_EQ(keychain->size(), 0u);
}

// The keychain may wait minutes for its unlock prompt: nothing waits for it meanwhile, and what
// happens in between wins over the stored session the keychain answers afterwards.
TEST_F(UserSessionTest, TheKeychainIsNeverWaitedForAndASignInMeanwhileWins) {
  store_user(google_user_attributes());
  // hold_work keeps the keychain from answering until release_work, like an unlock prompt left
  // open.
  keychain->hold_work();
  bool loaded = false;
  session.load_from_keychain([&loaded](UserSession&) { loaded = true; });
  loop.run_until_idle();
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(keychain->is_waited_for());

  auto user = std::make_shared<User>(email_user_attributes());
  // The sign-in takes effect at once; its write waits behind the held read, so there is no outcome
  // yet.
  ASSERT_EQ(session.authenticated(user, nullptr, record_outcome()), std::nullopt);
  EXPECT_EQ(session.user(), user);  // signed in at once
  loop.run_until_idle();
  EXPECT_FALSE(outcome.has_value());

  keychain->release_work();
  loop.run_until_idle();
  EXPECT_FALSE(loaded) << "the stored session replaced the one signed in meanwhile";
  EXPECT_EQ(session.user(), user);
  // Once released, the late read is discarded and the waiting write completes, leaving the new
  // user stored and no notice posted.
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(stored_user(), user->serialize());
  EXPECT_FALSE(keychain->is_waited_for());
  EXPECT_EQ(logged_out_posts, 0);
}

TEST_F(UserSessionTest, LogoutDeletesEverythingAndPostsEachTime) {
  keychain->set_password("Quorbly", "OAuth", kOAuthItem);
  ASSERT_EQ(session.authenticated(std::make_shared<User>(google_user_attributes()),
                                  google_auth_for("dev.user@example.com")),
            std::nullopt);
  // An item under another service must survive logout.
  keychain->set_password("Other", "usersession", "kept");
  session.logout_and_delete_session(record_outcome());
  EXPECT_FALSE(session.is_logged_in());
  EXPECT_EQ(logged_out_posts, 1);  // at once, the keychain answering later
  loop.run_until_idle();
  EXPECT_TRUE(succeeded());
  EXPECT_FALSE(session.is_google_authenticated());
  EXPECT_EQ(session.user(), nullptr);
  EXPECT_EQ(stored_user(), std::nullopt);
  EXPECT_EQ(stored_oauth(), std::nullopt);
  EXPECT_EQ(keychain->stored("Other", "usersession"), "kept");
  EXPECT_EQ(logged_out_posts, 1);
  // A second logout, with no session and no callback, still posts again.
  session.logout_and_delete_session();
  EXPECT_EQ(logged_out_posts, 2);
}

TEST_F(UserSessionTest, FailedDeleteIsReportedAndTheSessionStillEnds) {
  ASSERT_EQ(session.authenticated(std::make_shared<User>(email_user_attributes()), nullptr),
            std::nullopt);
  // Deletes fail, yet the session ends at once, and both the session delete and the Google sign-in
  // delete log their failure, in that order.
  keychain->fail_deletes("refused");
  session.logout_and_delete_session(record_outcome());
  loop.run_until_idle();
  EXPECT_EQ(outcome, std::optional<std::string>("Could not delete the stored session: refused"));
  EXPECT_FALSE(session.is_logged_in());
  EXPECT_EQ(logged_out_posts, 1);
  EXPECT_EQ(log.logs(),
            (std::vector<std::string>{"Could not delete the stored session: refused",
                                      "Could not remove the stored Google sign-in: refused"}));
}

// Every request carries the token in a header: one with a line break is refused when it is
// stored, instead of making every later request fail.
TEST_F(UserSessionTest, TokensWithALineBreakAreRefusedWhenStored) {
  // A numeric token is stored as its text; a CR or LF anywhere in the token is refused before the
  // session changes.
  const struct {
    const char* label;
    json token;
    bool stored;
  } cases[] = {
      {"plain", "tok7", true},
      {"number", 12345, true},
      {"carriage return", "to\rk", false},
      {"line feed", "tok\n", false},
      {"header injection", "t\r\nX-Other: 1", false},
  };
  for (const auto& c : cases) {
    // Each row starts signed out, so a refused row cannot leave the user of an earlier row logged
    // in.
    session.logout_and_delete_session();
    json attributes = email_user_attributes();
    attributes["auth_token"] = c.token;
    auto error = session.authenticated(std::make_shared<User>(attributes), nullptr);
    EXPECT_EQ(!error.has_value(), c.stored) << c.label;
    EXPECT_EQ(session.is_logged_in(), c.stored) << c.label;
    EXPECT_EQ(stored_user().has_value(), c.stored) << c.label;
    if (!c.stored) {
      EXPECT_EQ(error,
                "Cannot save authentication to keychain because the user's token holds a "
                "line break")
          << c.label;
    }
  }
}

TEST_F(UserSessionTest, AuthTokenInItsTextForm) {
  json attributes = email_user_attributes();
  attributes["auth_token"] = 12345;
  ASSERT_EQ(session.authenticated(std::make_shared<User>(attributes), nullptr), std::nullopt);
  // A token stored as the number 12345 comes back as the text 12345.
  EXPECT_EQ(session.auth_token(), "12345");
}

}  // namespace
}  // namespace quorbly
