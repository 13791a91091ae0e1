/*
 * Checks the interface state machine by driving it only through posted notifications. Each case
 * builds a fresh InterfaceState, walks it to a starting state by posting the names in kRoads,
 * posts one more name, and compares the outcome with kTransitions. A fixture observer records the
 * state read inside every IntefaceStateChanged notice, so a test can check both where the machine
 * ended up and that exactly one notice went out per entry. The last test posts from a second
 * thread while the main loop runs, and checks the outcome once that post has returned.
 */
#include "app/controllers/interface_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/lib/notifications.h"
#include "platform/core/notification_center.h"
#include "tests/support/core/test_event_loop.h"

namespace quorbly {
namespace {

using platform::core::Notification;

// Every notification each state is tried with; any pair missing from kTransitions must leave the
// state unchanged and silent.
const std::vector<std::string> kNames = {UserLoggedIn,  UserLoggedOut,          DisplayAutoSignin,
                                         ChooseInput,   StartRecording,         RecordingStarted,
                                         StopRecording, ScreencastReadyToShare, ReturnToIdleView};

// How to reach each interface state from the start.
const std::map<std::string, std::vector<std::string>> kRoads = {
    {"logged_out", {}},
    {"auto_signin", {DisplayAutoSignin}},
    {"idle", {UserLoggedIn}},
    {"choose_input", {UserLoggedIn, ChooseInput}},
    {"starting_recording", {UserLoggedIn, ChooseInput, StartRecording}},
    {"recording", {UserLoggedIn, ChooseInput, StartRecording, RecordingStarted}},
    {"stopping_recording",
     {UserLoggedIn, ChooseInput, StartRecording, RecordingStarted, StopRecording}},
    {"share_screencast", {UserLoggedIn, ScreencastReadyToShare}},
};

// The interface's transitions; every other pair leaves the state as it is.
const std::map<std::pair<std::string, std::string>, std::string> kTransitions = {
    {{"auto_signin", UserLoggedIn}, "idle"},
    {{"auto_signin", UserLoggedOut}, "logged_out"},
    {{"idle", ChooseInput}, "choose_input"},
    {{"idle", UserLoggedOut}, "logged_out"},
    {{"idle", ScreencastReadyToShare}, "share_screencast"},
    {{"logged_out", UserLoggedIn}, "idle"},
    {{"logged_out", DisplayAutoSignin}, "auto_signin"},
    {{"choose_input", StartRecording}, "starting_recording"},
    {{"choose_input", ReturnToIdleView}, "idle"},
    {{"starting_recording", RecordingStarted}, "recording"},
    {{"starting_recording", ReturnToIdleView}, "idle"},
    {{"recording", StopRecording}, "stopping_recording"},
    {{"recording", ReturnToIdleView}, "idle"},
    {{"recording", ScreencastReadyToShare}, "share_screencast"},
    {{"stopping_recording", ScreencastReadyToShare}, "share_screencast"},
    {{"stopping_recording", ReturnToIdleView}, "idle"},
    {{"share_screencast", ReturnToIdleView}, "idle"},
};

class InterfaceStateTest : public ::testing::Test {
 protected:
  platform::core::TestEventLoop loop;
  std::vector<std::string> announced;  // the state read by each IntefaceStateChanged observer
  // Held by pointer so a test can swap in a fresh machine; the observer reads through this member,
  // so it always sees the current one.
  std::unique_ptr<InterfaceState> interface_state = std::make_unique<InterfaceState>();
  // Declared after interface_state, so the machine exists before the observer is registered, and
  // the observer is destroyed before the machine.
  platform::core::NotificationObserver observer =
      platform::core::observe(IntefaceStateChanged, [this](const Notification& n) {
        // The notice's object must be the machine the fixture currently holds.
        EXPECT_EQ(std::any_cast<InterfaceState*>(n.object), interface_state.get());
        announced.push_back(interface_state->state());
      });
};

TEST_F(InterfaceStateTest, StartsLoggedOutWithoutAnnouncingIt) {
  EXPECT_EQ(interface_state->state(), "logged_out");
  EXPECT_TRUE(announced.empty());
}

TEST_F(InterfaceStateTest, EveryStateAndNotificationPairFollowsTheTable) {
  for (const auto& [state, road] : kRoads) {
    for (const auto& name : kNames) {
      // Replacing the machine restarts from logged_out, so the roads never depend on the previous
      // case.
      interface_state = std::make_unique<InterfaceState>();
      for (const auto& step : road)
        platform::core::post(step);
      // Asserted so that a wrong road stops the test instead of checking transitions from the
      // wrong state.
      ASSERT_EQ(interface_state->state(), state);
      // Notices from walking the road are dropped, leaving only the reaction to `name`.
      announced.clear();

      platform::core::post(name);

      // For example, "idle" with ChooseInput finds "choose_input", while "idle" with
      // StartRecording finds nothing, so the state stays idle and nothing is announced.
      auto it = kTransitions.find({state, name});
      if (it == kTransitions.end()) {
        EXPECT_EQ(interface_state->state(), state) << name << " in " << state;
        EXPECT_TRUE(announced.empty()) << name << " in " << state;
      } else {
        EXPECT_EQ(interface_state->state(), it->second) << name << " in " << state;
        // One notice per entry, and its observers already see the new state.
        EXPECT_EQ(announced, std::vector<std::string>{it->second}) << name << " in " << state;
      }
    }
  }
}

TEST_F(InterfaceStateTest, ReEnteringTheSameKindOfStateIsAnnouncedAgain) {
  platform::core::post(DisplayAutoSignin);
  platform::core::post(UserLoggedOut);
  platform::core::post(UserLoggedOut);  // a repeat changes nothing
  EXPECT_EQ(announced, (std::vector<std::string>{"auto_signin", "logged_out"}));
}

TEST_F(InterfaceStateTest, APostFromTheCaptureThreadReturnsAfterTheTransitionCompleted) {
  for (const auto& step : kRoads.at("starting_recording"))
    platform::core::post(step);
  announced.clear();
  // Atomic because the capture thread writes it while the main loop reads it in the predicate.
  std::atomic<bool> returned{false};
  std::vector<std::string> announced_when_returned;
  std::thread capture_thread([&] {
    platform::core::post(RecordingStarted);
    returned = true;
  });
  // The loop runs until the other thread's post has returned; the checks below then require that
  // the transition and its notice had already happened.
  ASSERT_TRUE(loop.run_until([&] { return returned.load(); }));
  capture_thread.join();
  EXPECT_EQ(announced, std::vector<std::string>{"recording"});
  EXPECT_EQ(interface_state->state(), "recording");
}

}  // namespace
}  // namespace quorbly
