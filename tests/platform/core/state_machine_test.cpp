/*
 * Tests StateMachine, whose states are declared through a builder with event or notification
 * transitions and entry and exit actions. Nothing listens until start(). A transition runs the
 * exit actions, sets the current state to none and then to the destination, runs the entry actions
 * in order, and only then arms the destination's transitions. Events are refused off the main
 * queue. A notification posted from a worker is delivered on the main thread, which the fixture's
 * TestEventLoop serves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/state_machine.h"
#include "tests/support/core/test_event_loop.h"

namespace platform::core {
namespace {

using Builder = StateMachine::StateBuilder;

class StateMachineTest : public ::testing::Test {
 protected:
  TestEventLoop loop;
  NotificationCenter center;
};

TEST_F(StateMachineTest, EventsFireOnlyTheCurrentStatesTransitions) {
  StateMachine machine("a", "test", false, center);
  machine.state("a", [](Builder& s) { s.transition_on_event("go", "b"); });
  machine.state("b", [](Builder& s) { s.transition_on_event("back", "a"); });

  // Before start() there is no current state, so an event finds no transition to fire.
  EXPECT_FALSE(machine.event("go")) << "nothing is armed before start";
  EXPECT_EQ(machine.current_symbol(), std::nullopt);
  machine.start();
  EXPECT_EQ(machine.current_symbol(), "a");
  // "back" belongs to b, so it does nothing while the machine is in a.
  EXPECT_FALSE(machine.event("back"));
  EXPECT_EQ(machine.current_symbol(), "a");
  EXPECT_TRUE(machine.event("go"));
  EXPECT_EQ(machine.current_symbol(), "b");
}

TEST_F(StateMachineTest, TransitionOrderIsExitNoneDestinationEntryThenArm) {
  StateMachine machine("a", "test", false, center);
  std::vector<std::string> steps;
  auto observation = machine.current_state_property().observe(
      [&](const StateMachine::State* const&, const StateMachine::State* const& now) {
        steps.push_back(now ? "current " + now->symbol() : "current none");
      });
  machine.state("a", [&](Builder& s) {
    s.transition_on_notification("N", "b");
    s.on_exit([&](StateMachine&) { steps.push_back("exit a"); });
  });
  machine.state("b", [&](Builder& s) {
    s.on_entry([&](StateMachine& m) {
      steps.push_back("entry b sees " + m.current_symbol().value_or("none"));
      // Posted from inside the entry action: b's own transition on N is not armed yet.
      center.post("N");
    });
    s.on_entry([&](StateMachine&) { steps.push_back("second entry b"); });
    s.transition_on_notification("N", "c");
  });
  machine.start();
  // Clears what start() recorded, so only the transition's steps are compared.
  steps.clear();

  center.post("N");
  // The N posted inside b's entry finds a disarmed and b not yet armed, so it changes nothing and
  // the machine stays in b.
  EXPECT_EQ(steps, (std::vector<std::string>{"exit a", "current none", "current b",
                                             "entry b sees b", "second entry b"}));
  EXPECT_EQ(machine.current_symbol(), "b");
  // By now b's transition on N is armed, so this post moves the machine to c.
  center.post("N");
  EXPECT_EQ(machine.current_symbol(), "c");
}

TEST_F(StateMachineTest, NotificationTransitionsListenOnlyInTheirState) {
  StateMachine machine("idle", "test", false, center);
  machine.state("idle", [](Builder& s) { s.transition_on_notification("Go", "busy"); });
  machine.state("busy", [](Builder& s) { s.transition_on_notification("Done", "idle"); });
  // Nothing is armed yet, so this post leaves no current state.
  center.post("Go");
  EXPECT_EQ(machine.current_symbol(), std::nullopt) << "notifications before start are ignored";
  machine.start();
  // idle listens only for Go, so Done leaves it in idle.
  center.post("Done");
  EXPECT_EQ(machine.current_symbol(), "idle");
  center.post("Go");
  EXPECT_EQ(machine.current_symbol(), "busy");
  // busy listens only for Done, so a second Go leaves it in busy.
  center.post("Go");
  EXPECT_EQ(machine.current_symbol(), "busy");
}

TEST_F(StateMachineTest, ObserversRegisteredBeforeTheStateWasEnteredRunFirst) {
  StateMachine machine("a", "test", false, center);
  std::vector<std::string> order;
  machine.state("a", [](Builder& s) { s.transition_on_event("go", "b"); });
  machine.state("b", [&](Builder& s) {
    s.transition_on_notification("N", "a");
    s.on_exit([&](StateMachine&) { order.push_back("machine"); });
  });
  machine.start();
  machine.event("go");
  // Registers after entering b had already armed the machine's observer on N.
  auto later = center.observe("N", [&](const Notification&) { order.push_back("later"); });
  // Delivery runs in registration order, so b's exit action runs before `later`.
  center.post("N");
  // The machine armed its observer when b was entered, before `later` registered.
  EXPECT_EQ(order, (std::vector<std::string>{"machine", "later"}));
}

TEST_F(StateMachineTest, EventFromAnotherQueueIsRefusedWithoutChange) {
  StateMachine machine("a", "test", false, center);
  machine.state("a", [](Builder& s) { s.transition_on_event("go", "b"); });
  machine.start();
  std::atomic<bool> accepted{true};
  // The worker is not on the main queue, so event() refuses and the state stays a.
  std::thread worker([&] { accepted = machine.event("go"); });
  worker.join();
  EXPECT_FALSE(accepted);
  EXPECT_EQ(machine.current_symbol(), "a");
}

TEST_F(StateMachineTest, NotificationFromAWorkerTransitionsOnTheMainThreadBeforePostReturns) {
  StateMachine machine("a", "test", false, center);
  std::thread::id entry_thread;
  machine.state("a", [](Builder& s) { s.transition_on_notification("N", "b"); });
  machine.state("b", [&](Builder& s) {
    s.on_entry([&](StateMachine&) { entry_thread = std::this_thread::get_id(); });
  });
  machine.start();
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    center.post("N");
    returned = true;
  });
  // run_until serves the main queue and stops as soon as the worker's post returns, so "b" below
  // shows the transition had finished by then.
  ASSERT_TRUE(loop.run_until([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(machine.current_symbol(), "b");
  // The entry action recorded the main thread, not the worker.
  EXPECT_EQ(entry_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace platform::core
