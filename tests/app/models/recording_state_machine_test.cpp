/*
 * Tests the recording state machine against a transition table and across threads. kRoads gives,
 * for each state, the events that reach it from a fresh machine. kTransitions lists every pair
 * that changes state, and any pair missing from it must leave the state unchanged. The second test
 * shows that events fired on another thread wait on the main queue and take effect, in firing
 * order, only when the loop runs.
 */
#include "app/models/recording_state_machine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/core/test_event_loop.h"

namespace quorbly {
namespace {

// Exposes a machine with its states set up; setup_state_machine runs in the constructor, before
// any event is sent.
class Machine : public RecordingStateMachine {
 public:
  Machine() { setup_state_machine(); }
};

const std::vector<std::string> kEvents = {"starting", "started",  "paused",
                                          "resumed",  "stopping", "stopped"};
// Each road starts from not_recording, so every state is reached by replaying its events on a new
// machine.
const std::map<std::string, std::vector<std::string>> kRoads = {
    {"not_recording", {}},
    {"starting_recording", {"starting"}},
    {"recording_screen", {"starting", "started"}},
    {"paused", {"starting", "started", "paused"}},
    {"stopping", {"starting", "started", "stopping"}},
};
// Only these nine pairs change state; for example, paused with started is absent, so a paused
// machine stays paused.
const std::map<std::pair<std::string, std::string>, std::string> kTransitions = {
    {{"not_recording", "starting"}, "starting_recording"},
    {{"starting_recording", "started"}, "recording_screen"},
    {{"starting_recording", "stopped"}, "not_recording"},
    {{"recording_screen", "paused"}, "paused"},
    {{"recording_screen", "stopping"}, "stopping"},
    {{"recording_screen", "stopped"}, "not_recording"},
    {{"paused", "resumed"}, "recording_screen"},
    {{"paused", "stopped"}, "not_recording"},
    {{"stopping", "stopped"}, "not_recording"},
};

TEST(RecordingStateMachine, EveryStateAndEventPairFollowsTheTable) {
  // Events sent from this thread take effect at once, as the ASSERT below shows, without the loop
  // being run.
  platform::core::TestEventLoop loop;
  for (const auto& [state, road] : kRoads) {
    for (const auto& event : kEvents) {
      // A new machine for every pair keeps each check free of the events of earlier pairs.
      Machine machine;
      for (const auto& step : road)
        machine.event(step);
      ASSERT_EQ(machine.recording_state(), state);
      machine.event(event);
      auto it = kTransitions.find({state, event});
      EXPECT_EQ(machine.recording_state(), it == kTransitions.end() ? state : it->second)
          << event << " in " << state;
    }
  }
}

TEST(RecordingStateMachine, EventsFromOtherThreadsTakeEffectLaterOnTheMainQueueInOrder) {
  platform::core::TestEventLoop loop;
  Machine machine;
  std::vector<std::string> seen;
  auto observation = machine.state_machine().current_state_property().observe(
      [&](const auto&, const platform::core::StateMachine::State* const& now) {
        if (now) seen.push_back(now->symbol());  // none between two states is skipped
      });
  std::thread capture([&] {
    machine.event("starting");
    machine.event("started");
    machine.event("paused");
  });
  capture.join();
  // Still the first state after join: the three events wait on the main queue until the loop runs.
  EXPECT_EQ(machine.recording_state(), "not_recording");
  loop.run_until_idle();
  // The observer sees each state in turn, so the queued events were applied one by one, in the
  // order they were fired.
  EXPECT_EQ(seen, (std::vector<std::string>{"starting_recording", "recording_screen", "paused"}));
  EXPECT_TRUE(machine.is_paused());
}

}  // namespace
}  // namespace quorbly
