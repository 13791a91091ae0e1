#pragma once

#include <memory>
#include <string>

#include "platform/core/sequence_checker.h"
#include "platform/core/state_machine.h"

namespace quorbly {

// Decides which screen the popover shows. Moves only on the application-wide notifications and
// announces every state it enters, except the very first, with IntefaceStateChanged.
class InterfaceState {
 public:
  // Builds and starts a machine on the calling thread (the application's on the main thread).
  InterfaceState();

  // The symbol of the current interface state ("logged_out", "idle", ...).
  std::string state() const;
  void dispatch_interface_change_notification();
  void dicn() { dispatch_interface_change_notification(); }

  platform::core::StateMachine& state_machine() { return *state_machine_; }

 private:
  void setup_state_machine();

  std::unique_ptr<platform::core::StateMachine> state_machine_;
  bool started_ = false;
  platform::core::SequenceChecker sequence_checker_;
};

}  // namespace quorbly
