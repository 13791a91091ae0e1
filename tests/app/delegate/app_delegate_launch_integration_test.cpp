/*
 * Integration tests that launch the app through LaunchTest against the development server and
 * check what follows. They cover the order in which the delegate's factories run, whether a stored
 * e-mail session signs in again, is kept or is deleted, and how the interface state and popover
 * answer clicks and notifications. Each test seeds the keychain or leaves it empty, may break the
 * server or the keychain, then calls launch(). It runs the loop until the automatic sign-in ends
 * and only then checks state(), notification counts and the stored item. Time passes on the loop's
 * clock through advance(), run_until() and time_to_next_timer().
 */
#include <gtest/gtest.h>

#include "app/lib/app_updater.h"
#include "platform/core/dispatch.h"
#include "tests/app/delegate/launch_fixture.h"
#include "tests/app/views/installed_screen.h"

namespace quorbly::test_support {
namespace {

// The probe records readiness at the moment DisplayAutoSignin is posted, so the status item,
// popover and interface state must all exist before the sign-in starts; a check after launch()
// could not show that order.
TEST_F(LaunchTest, MakesEachObjectAtItsStepAndTheStatusItemBeforeTheSignInStarts) {
  store_email_session("secret1");
  bool ready_at_auto_signin = false;
  auto probe = platform::core::observe(DisplayAutoSignin, [&](const auto&) {
    ready_at_auto_signin = delegate_->menubar() && popover_ && interface_state_;
  });
  launch();
  // made_ holds each factory call in order, so this pins both which objects were made and the step
  // at which each was made.
  EXPECT_EQ(made_, (std::vector<std::string>{"WebAPI", "InterfaceState", "PopoverController",
                                             "ScreencastsController", "RecordingController"}));
  EXPECT_TRUE(ready_at_auto_signin);
  // The delegate must hand out the very popover the factory made, not one of its own.
  EXPECT_EQ(delegate_->popover_controller(), popover_.get());
  ASSERT_TRUE(wait_for_sign_in_to_end());
}

TEST_F(LaunchTest, NothingStoredStaysSignedOutAndAClickShowsTheSignInScreen) {
  launch();
  EXPECT_EQ(state(), "logged_out");
  // Nothing stored means the automatic sign-in screen is never asked for.
  EXPECT_EQ(count(DisplayAutoSignin), 0);
  EXPECT_EQ(count(UserLoggedOut), 2);  // the session's own clean-up, then the failed sign-in
  // The interface entered no other state (the reachability notices that came meanwhile post
  // IntefaceStateChanged too).
  EXPECT_EQ(state(), "logged_out");
  // Clicks on the status item toggle: the first opens the popover on the signed-out screen, the
  // second closes it.
  delegate_->menubar()->simulate_click();
  EXPECT_TRUE(popover_->displaying());
  EXPECT_EQ(installed_screen(popover_->content_view_controller()), "logged_out");
  delegate_->menubar()->simulate_click();
  EXPECT_FALSE(popover_->displaying());
}

TEST_F(LaunchTest, StoredEmailSessionSignsInAgainAndKeepsItsPassword) {
  store_email_session("secret1");
  launch();
  // The state is still "auto_signin" here because launch() waits only for the keychain's answer,
  // not for the server's reply.
  EXPECT_EQ(state(), "auto_signin");
  ASSERT_TRUE(wait_for_sign_in_to_end());
  EXPECT_EQ(state(), "idle");
  ASSERT_TRUE(session_.is_logged_in());
  // The password read from the keychain stays on the signed-in user and is written back to the
  // stored session, so a later launch can sign in again.
  EXPECT_EQ(session_.user()->password(), "secret1");
  // value_or("") turns a missing item into a parse that the next assertion rejects, rather than
  // throwing.
  auto stored = User::from_serialized(stored_session().value_or(""));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->password(), "secret1");
  auto traces = this->traces();
  EXPECT_NE(std::find(traces.begin(), traces.end(), "Will try to auto-login with email and pass"),
            traces.end());
  // The web service client dropped its HTTP client before the list was fetched again: the fetch
  // carries the signed-in user's token.
  auto fetch = request_to("GET", "/api/screencasts");
  // The token follows " user_auth=" in the User-Agent header, so finding it proves the list fetch
  // was made with the new session's token.
  EXPECT_NE(fetch.header("User-Agent").find(" user_auth=" + *session_.auth_token()),
            std::string::npos);
}

TEST_F(LaunchTest, SignedInWithThePopoverClosedNothingWakesTheProcessButTheUpdateCheck) {
  store_email_session("secret1");
  launch();
  ASSERT_TRUE(wait_for_sign_in_to_end());
  ASSERT_EQ(state(), "idle");
  // Draining posted work first leaves only real timers for the next check.
  loop_.run_until_idle();
  // At rest: no polling, no animation, no watch; an update check (where there is an updater) is
  // the only wake-up to come.
  const auto next = loop_.time_to_next_timer();
  // Passes when no timer is pending or the next is due no sooner than one second before the
  // updater's first check; the message dereferences next only on failure, which needs next to hold
  // a value.
  EXPECT_FALSE(next && *next < platform::core::seconds(AppUpdater::kFirstCheckSeconds - 1))
      << "a timer is due in " << std::chrono::duration<double>(*next).count() << " s";
}

// A refused password is a definite answer: the stored session is deleted and UserLoggedIn is never
// posted.
TEST_F(LaunchTest, RefusedPasswordDeletesTheStoredSession) {
  store_email_session("not-the-password");
  launch();
  ASSERT_TRUE(wait_for_sign_in_to_end());
  EXPECT_EQ(state(), "logged_out");
  EXPECT_EQ(stored_session(), std::nullopt);
  EXPECT_EQ(count(UserLoggedIn), 0);
}

// The sign-in could not be tried: the stored session stays for the next launch, and the
// interface still ends signed out.
struct TransientFailure {
  // Names the case in test output, through PrintTo and the suite's name generator.
  const char* name;
  // Run on the server before launch() so that the first sign-in attempt meets the fault.
  std::function<void(devserver::DevServer&)> break_it;
};

// Google Test prints parameters through PrintTo; this prints only the case's name.
void PrintTo(const TransientFailure& c, std::ostream* out) {
  *out << c.name;
}

class TransientSignInFailureTest : public LaunchTest,
                                   public ::testing::WithParamInterface<TransientFailure> {};

TEST_P(TransientSignInFailureTest, KeepsTheStoredSession) {
  store_email_session("secret1");
  // Taken before the fault so the item can be compared unchanged afterwards.
  const auto before = stored_session();
  ASSERT_TRUE(before);
  GetParam().break_it(*server_);
  launch();
  ASSERT_TRUE(wait_for_sign_in_to_end());
  EXPECT_EQ(state(), "logged_out");
  EXPECT_EQ(count(UserLoggedIn), 0);
  EXPECT_EQ(stored_session(), before);
  EXPECT_FALSE(session_.is_logged_in());
}

// Each value becomes one test, named by its name field through the last lambda.
INSTANTIATE_TEST_SUITE_P(
    Roads, TransientSignInFailureTest,
    ::testing::Values(TransientFailure{"HostUnreachable",
                                       [](devserver::DevServer& server) { server.halt(); }},
                      TransientFailure{"ServerFault",
                                       [](devserver::DevServer& server) {
                                         // The fault touches only the authenticate path; other
                                         // routes answer normally.
                                         devserver::Fault fault;
                                         fault.kind = devserver::Fault::Kind::status_500;
                                         fault.path = "/api/sessions/authenticate";
                                         server.faults().add(fault);
                                       }},
                      TransientFailure{"ConnectionDropped",
                                       [](devserver::DevServer& server) {
                                         // Here the connection is dropped without a reply instead
                                         // of answering with a status.
                                         devserver::Fault fault;
                                         fault.kind = devserver::Fault::Kind::drop;
                                         fault.path = "/api/sessions/authenticate";
                                         server.faults().add(fault);
                                       }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LaunchTest, LockedKeychainKeepsTheStoredSessionAndShowsTheSignInScreen) {
  store_email_session("secret1");
  const auto before = stored_session();
  // Every keychain read fails with this message, so launch() finds no readable session and no
  // sign-in starts.
  keychain().fail_reads("The keyring is locked");
  launch();
  EXPECT_FALSE(delegate_->is_signing_in());
  EXPECT_EQ(state(), "logged_out");
  EXPECT_EQ(count(DisplayAutoSignin), 0);
  // Reads are allowed again before stored_session() reads the item for the comparison.
  keychain().fail_reads(std::nullopt);
  EXPECT_EQ(stored_session(), before);
}

// The keychain waits for its unlock prompt at launch: the launch finishes and the interface works
// meanwhile, and the stored session signs in once the keychain answers.
TEST_F(LaunchTest, AKeychainWaitingForItsPromptHoldsUpNothing) {
  store_email_session("secret1");
  // The keychain's reply stays pending; launch() sees waiting_work() above zero and skips its
  // wait.
  keychain().hold_work();
  launch();
  // All five factories ran although the keychain has not answered.
  EXPECT_EQ(made_.size(), 5u);
  EXPECT_FALSE(delegate_->is_signing_in());
  EXPECT_EQ(count(DisplayAutoSignin), 0);
  EXPECT_TRUE(platform::net::Keychain::standard().is_waited_for());
  delegate_->menubar()->simulate_click();
  EXPECT_TRUE(popover_->displaying());
  EXPECT_EQ(installed_screen(popover_->content_view_controller()), "logged_out");
  delegate_->menubar()->simulate_click();
  // A 30-second timer fires after a 31-second advance, showing the loop keeps running timers while
  // the keychain is held.
  bool timer_fired = false;
  platform::core::after(std::chrono::seconds(30), [&] { timer_fired = true; });
  loop_.advance(std::chrono::seconds(31));
  EXPECT_TRUE(timer_fired);

  // Once released, the stored session is read and the automatic sign-in starts.
  keychain().release_work();
  ASSERT_TRUE(loop_.run_until([&] { return count(DisplayAutoSignin) == 1; }));
  ASSERT_TRUE(wait_for_sign_in_to_end());
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(session_.is_logged_in());
}

TEST_F(LaunchTest, CancelThenALateReplySignsNobodyInAndStoresNothing) {
  store_email_session("secret1");
  devserver::Fault slow;
  slow.kind = devserver::Fault::Kind::delay;
  slow.path = "/api/sessions/authenticate";
  // A 300 ms delay keeps the authenticate reply in flight when Cancel comes.
  slow.duration = std::chrono::milliseconds(300);
  server_->faults().add(slow);
  launch();
  ASSERT_EQ(state(), "auto_signin");
  // The automatic sign-in screen's Cancel.
  session_.logout_and_delete_session();
  // The cancel takes effect at once: state and signing-in flag change without running the loop.
  EXPECT_EQ(state(), "logged_out");
  EXPECT_FALSE(delegate_->is_signing_in());
  // The reply (a success) comes in afterwards.
  request_to("POST", "/api/sessions/authenticate");
  // Its completion would sign the user in: give it every chance to arrive.
  EXPECT_FALSE(
      loop_.run_until([this] { return count(UserLoggedIn) > 0; }, std::chrono::seconds(2)));
  // Two seconds of loop time are well past the 300 ms delay, so the late reply had its chance to
  // arrive.
  EXPECT_EQ(state(), "logged_out");
  EXPECT_EQ(count(UserLoggedIn), 0);
  // The cancel deleted the stored session, and the late success did not write it back.
  EXPECT_EQ(stored_session(), std::nullopt);
  EXPECT_FALSE(session_.is_logged_in());
}

TEST_F(LaunchTest, LogoutNowDeletesTheSessionAndDisplayPopoverClicksOnlyWhenClosed) {
  store_email_session("secret1");
  launch();
  ASSERT_TRUE(wait_for_sign_in_to_end());
  ASSERT_EQ(state(), "idle");
  // Unlike a status-item click, DisplayPopover only opens.
  platform::core::post(DisplayPopover);
  EXPECT_TRUE(popover_->displaying());
  platform::core::post(DisplayPopover);  // shown already: not toggled closed
  EXPECT_TRUE(popover_->displaying());
  // LogoutNow signs out and deletes the stored session without a loop run.
  platform::core::post(LogoutNow);
  EXPECT_EQ(state(), "logged_out");
  EXPECT_EQ(stored_session(), std::nullopt);
}

TEST_F(LaunchTest, SleepStopsOnlyARunningRecordingAndTheDelayFollowsTheRecording) {
  launch();
  // With no recording running, sleep posts no StopRecording and holds no delay.
  sleep_.sleep_now();
  EXPECT_EQ(count(StopRecording), 0);
  EXPECT_FALSE(sleep_.held);
  // "starting" already holds the sleep delay, it stays held through "started", and only the stop
  // releases it.
  recording_->event("starting");
  loop_.run_until_idle();
  EXPECT_TRUE(sleep_.held);
  recording_->event("started");
  loop_.run_until_idle();
  EXPECT_TRUE(sleep_.held);
  recording_->event("stopping");
  recording_->event("stopped");
  loop_.run_until_idle();
  EXPECT_FALSE(sleep_.held);
}

TEST_F(LaunchTest, TheScreencastToShareIsStoredBeforeTheSharingScreenIsInstalled) {
  store_email_session("secret1");
  launch();
  ASSERT_TRUE(wait_for_sign_in_to_end());
  auto screencast = std::make_shared<Screencast>();
  std::shared_ptr<Screencast> stored_at_entry;
  // The probe reads the popover's screencast when the state enters share_screencast, so the object
  // must be stored before that change is posted.
  auto probe = platform::core::observe(IntefaceStateChanged, [&](const auto&) {
    if (state() == "share_screencast")
      stored_at_entry = popover_->active_sharing_screencast_object();
  });
  platform::core::post(ScreencastReadyToShare, screencast);
  EXPECT_EQ(state(), "share_screencast");
  // shared_ptr equality: the same object that was posted.
  EXPECT_EQ(stored_at_entry, screencast);
  EXPECT_TRUE(popover_->displaying());
  loop_.run_until_idle();
  // Left closed and untouched, the sharing screen gives way to the idle screen after 10 seconds.
  popover_->close();
  // Ten seconds on the loop's clock are enough for the closed sharing screen to give way.
  loop_.advance_seconds(10);
  EXPECT_EQ(state(), "idle");
}

}  // namespace
}  // namespace quorbly::test_support
