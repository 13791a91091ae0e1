#pragma once

#include <memory>
#include <string>

#include "platform/core/state_machine.h"

namespace quorbly {

// Where the current recording stands, for the recording controller that includes it. The machine
// follows the capture: events are fired when the capture confirms a change, and always take
// effect on the main queue (at once when fired there, later and in order from other threads).
class RecordingStateMachine {
 public:
  platform::core::StateMachine& state_machine() { return *state_machine_; }
  // The current state's name; empty between the two halves of a transition.
  std::string recording_state() const;
  bool is_recording_screen() const { return recording_state() == "recording_screen"; }
  bool is_paused() const { return recording_state() == "paused"; }

  // Fires the event on the main queue.
  void event(const std::string& name);

 protected:
  // Builds and starts the machine on the calling (main) thread.
  void setup_state_machine();

 private:
  std::shared_ptr<platform::core::StateMachine> state_machine_;
};

}  // namespace quorbly
