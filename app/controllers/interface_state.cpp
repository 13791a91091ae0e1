/*
 * Builds and runs the state machine behind the popover's screens. It has eight states, each left
 * only on the named application notifications, and each entered through the same action, which
 * posts IntefaceStateChanged with this object. started_ becomes true only after machine.start(),
 * so entering the first state posts nothing and only later moves are announced. state() and the
 * posting are checked against the sequence the object was made on.
 */
#include "app/controllers/interface_state.h"

#include "app/lib/notifications.h"

namespace quorbly {

using platform::core::StateMachine;

InterfaceState::InterfaceState() {
  setup_state_machine();
}

void InterfaceState::setup_state_machine() {
  state_machine_ = std::make_unique<StateMachine>("logged_out", "Interface State Machine", false);
  // Shared by every state below: each entry goes through dispatch_interface_change_notification,
  // so once started_ is set every state entered is announced.
  auto entry = [this](StateMachine&) { dicn(); };
  auto& machine = *state_machine_;

  machine.state("auto_signin", [&](StateMachine::StateBuilder& s) {
    s.transition_on_notification(UserLoggedIn, "idle");
    s.transition_on_notification(UserLoggedOut, "logged_out");
    s.on_entry(entry);
  });
  machine.state("idle", [&](StateMachine::StateBuilder& s) {
    s.transition_on_notification(ChooseInput, "choose_input");
    s.transition_on_notification(UserLoggedOut, "logged_out");
    s.transition_on_notification(ScreencastReadyToShare, "share_screencast");
    s.on_entry(entry);
  });
  machine.state("logged_out", [&](StateMachine::StateBuilder& s) {
    s.transition_on_notification(UserLoggedIn, "idle");
    s.transition_on_notification(DisplayAutoSignin, "auto_signin");
    s.on_entry(entry);
  });
  machine.state("choose_input", [&](StateMachine::StateBuilder& s) {
    s.transition_on_notification(StartRecording, "starting_recording");
    s.transition_on_notification(ReturnToIdleView, "idle");
    s.on_entry(entry);
  });
  machine.state("starting_recording", [&](StateMachine::StateBuilder& s) {
    s.transition_on_notification(RecordingStarted, "recording");
    // ReturnToIdleView leaves each state from choose_input to share_screencast, so a recording
    // that fails or is cancelled at any step lands back on idle.
    s.transition_on_notification(ReturnToIdleView, "idle");
    s.on_entry(entry);
  });
  machine.state("recording", [&](StateMachine::StateBuilder& s) {
    s.transition_on_notification(StopRecording, "stopping_recording");
    s.transition_on_notification(ReturnToIdleView, "idle");
    // A recording cut short (a full disk) ends with its whole chunks, without a stop.
    s.transition_on_notification(ScreencastReadyToShare, "share_screencast");
    s.on_entry(entry);
  });
  machine.state("stopping_recording", [&](StateMachine::StateBuilder& s) {
    s.transition_on_notification(ScreencastReadyToShare, "share_screencast");
    s.transition_on_notification(ReturnToIdleView, "idle");
    s.on_entry(entry);
  });
  machine.state("share_screencast", [&](StateMachine::StateBuilder& s) {
    s.transition_on_notification(ReturnToIdleView, "idle");
    s.on_entry(entry);
  });

  machine.start();
  // Set only after start(): the entry action run for the initial state sees false and posts
  // nothing.
  started_ = true;
}

std::string InterfaceState::state() const {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  // Empty when the machine reports no current symbol.
  return state_machine_->current_symbol().value_or("");
}

void InterfaceState::dispatch_interface_change_notification() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  if (started_) platform::core::post(IntefaceStateChanged, this);
}

}  // namespace quorbly
