#pragma once

#include <memory>

#include "app/models/recording_state_machine.h"
#include "platform/core/state_machine.h"

namespace quorbly::test_support {

// A started machine with the recording controller's states and events, for screens that follow
// a recording: "started" leads to recording_screen, which pauses, resumes, stops and is stopped.
inline std::unique_ptr<platform::core::StateMachine> recording_states() {
  using platform::core::StateMachine;
  auto machine = std::make_unique<StateMachine>("not_recording", "test recording");
  machine->state("not_recording", [](StateMachine::StateBuilder& s) {
    s.transition_on_event("started", "recording_screen");
  });
  machine->state("recording_screen", [](StateMachine::StateBuilder& s) {
    s.transition_on_event("paused", "paused");
    s.transition_on_event("stopping", "stopping");
    s.transition_on_event("stopped", "not_recording");
  });
  machine->state("paused", [](StateMachine::StateBuilder& s) {
    s.transition_on_event("resumed", "recording_screen");
    s.transition_on_event("stopping", "stopping");
    s.transition_on_event("stopped", "not_recording");
  });
  machine->state("stopping", [](StateMachine::StateBuilder& s) {
    s.transition_on_event("stopped", "not_recording");
  });
  machine->start();
  return machine;
}

// The recording controller's own machine, started, with no controller around it: for views that
// follow a recording.
class RecordingMachine : public RecordingStateMachine {
 public:
  RecordingMachine() { setup_state_machine(); }
};

}  // namespace quorbly::test_support
