/*
 * Declares the recording states and the events each allows on a platform state machine, and
 * forwards events to it on the main queue.
 */
#include "app/models/recording_state_machine.h"

#include "platform/core/dispatch.h"

namespace quorbly {

using platform::core::StateMachine;

void RecordingStateMachine::setup_state_machine() {
  state_machine_ =
      std::make_shared<StateMachine>("not_recording", "Recording state machine", false);
  auto& machine = *state_machine_;
  // From every state but not_recording, "stopped" leads back to not_recording, so a capture that
  // ends early is followed from any point.
  machine.state("not_recording", [](StateMachine::StateBuilder& s) {
    s.transition_on_event("starting", "starting_recording");
  });
  machine.state("starting_recording", [](StateMachine::StateBuilder& s) {
    s.transition_on_event("started", "recording_screen");
    s.transition_on_event("stopped", "not_recording");
  });
  machine.state("recording_screen", [](StateMachine::StateBuilder& s) {
    s.transition_on_event("paused", "paused");
    s.transition_on_event("stopping", "stopping");
    s.transition_on_event("stopped", "not_recording");
  });
  machine.state("paused", [](StateMachine::StateBuilder& s) {
    s.transition_on_event("resumed", "recording_screen");
    s.transition_on_event("stopped", "not_recording");
  });
  machine.state("stopping", [](StateMachine::StateBuilder& s) {
    s.transition_on_event("stopped", "not_recording");
  });
  // The machine is started only after every state is declared.
  machine.start();
}

std::string RecordingStateMachine::recording_state() const {
  // With no current symbol the name is empty, so is_recording_screen and is_paused are both false
  // then.
  return state_machine_->current_symbol().value_or("");
}

void RecordingStateMachine::event(const std::string& name) {
  // A weak pointer keeps a queued event from holding the machine alive; once the machine is gone,
  // the event is dropped.
  std::weak_ptr<StateMachine> machine = state_machine_;
  platform::core::on_main_queue([machine, name] {
    if (auto m = machine.lock()) m->event(name);
  });
}

}  // namespace quorbly
