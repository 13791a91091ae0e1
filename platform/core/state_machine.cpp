/*
 * Builds states by name on demand; a StateBuilder adds each state's entry and exit actions and its
 * event and notification transitions. start() records the calling queue's label and enters the
 * start state. After that, event() and observed notifications move the machine through
 * transition(), which arms only the new state's transitions.
 */
#include "platform/core/state_machine.h"

#include "platform/core/dispatch.h"
#include "platform/core/log.h"

namespace platform::core {

void StateMachine::StateBuilder::transition_on_event(const std::string& event,
                                                     const std::string& destination) {
  // Creates the destination if it was never declared, so it exists as a state with no actions.
  machine_.state_named(destination);
  state_.event_transitions_.emplace_back(event, destination);
}

void StateMachine::StateBuilder::transition_on_notification(const std::string& name,
                                                            const std::string& destination) {
  machine_.state_named(destination);
  state_.notification_transitions_.emplace_back(name, destination);
}

void StateMachine::StateBuilder::on_entry(std::function<void(StateMachine&)> action) {
  state_.entry_actions_.push_back(std::move(action));
}

void StateMachine::StateBuilder::on_exit(std::function<void(StateMachine&)> action) {
  state_.exit_actions_.push_back(std::move(action));
}

StateMachine::StateMachine(std::string start_state, std::string name, bool verbose,
                           NotificationCenter& center)
    : start_state_(std::move(start_state)),
      name_(std::move(name)),
      verbose_(verbose),
      center_(center) {
  state_named(start_state_);
}

StateMachine::~StateMachine() {
  armed_notifications_.clear();
}

StateMachine::State& StateMachine::state_named(const std::string& symbol) {
  auto& slot = states_[symbol];
  // operator[] inserts an empty slot for a new symbol, which is filled once. Later calls return
  // the same State, so builders and the current-state pointer stay valid.
  if (!slot) slot = std::make_unique<State>(symbol);
  return *slot;
}

void StateMachine::state(const std::string& symbol,
                         const std::function<void(StateBuilder&)>& declare) {
  StateBuilder builder(*this, state_named(symbol));
  declare(builder);
}

std::optional<std::string> StateMachine::current_symbol() const {
  const State* state = current_state_.get();
  if (!state) return std::nullopt;
  return state->symbol();
}

bool StateMachine::on_bound_queue() const {
  if (bound_queue_ == "main") return DispatchQueue::main().is_current();
  return DispatchQueue::current_label() == bound_queue_;
}

void StateMachine::start() {
  // A second start() does nothing and keeps the first queue binding.
  if (started_) return;
  bound_queue_ = DispatchQueue::current_label();
  started_ = true;
  trace("starting in " + start_state_);
  transition(start_state_);
}

bool StateMachine::event(const std::string& name) {
  // An event the current state does not handle is refused before the queue check, so it is not
  // logged.
  auto it = armed_events_.find(name);
  if (it == armed_events_.end()) return false;
  if (!on_bound_queue()) {
    system_log(name_ + ": event " + name + " refused outside the machine's queue");
    return false;
  }
  trace("event " + name);
  // Copied, because transition() clears armed_events_, which frees the string `it` points to.
  transition(std::string(it->second));
  return true;
}

void StateMachine::transition(std::string destination) {
  // The observable holds const pointers, but every State is owned mutable in states_.
  State* source = const_cast<State*>(current_state_.get());
  disarm();
  if (source) {
    for (auto& action : source->exit_actions_)
      action(*this);
  }
  current_state_.set(nullptr);
  State& target = state_named(destination);
  current_state_.set(&target);
  trace("entered " + destination);
  for (auto& action : target.entry_actions_)
    action(*this);
  // Arming after the entry actions means an event fired from an entry action finds nothing armed
  // and returns false.
  arm(target);
}

void StateMachine::disarm() {
  armed_events_.clear();
  armed_notifications_.clear();
}

void StateMachine::arm(State& state) {
  for (auto& [event, destination] : state.event_transitions_) {
    // emplace keeps the first destination when a state lists the same event twice.
    armed_events_.emplace(event, destination);
  }
  for (auto& [name, destination] : state.notification_transitions_) {
    armed_notifications_.push_back(center_.observe(
        name, bind_weak(weak_factory_.get_weak_ptr(), [destination](StateMachine& self,
                                                                    const Notification&) {
          // Observers run on the main thread; only a machine bound to the main queue can follow.
          if (self.on_bound_queue()) {
            // transition() takes its own copy, since disarming may free this callback and the
            // destination it holds.
            self.transition(destination);
          } else {
            system_log(self.name_ + ": notification refused outside the machine's queue");
          }
        })));
  }
}

void StateMachine::trace(const std::string& text) const {
  // Only verbose machines trace, and each line is prefixed with the machine's name.
  if (verbose_) platform::core::trace(name_ + ": " + text);
}

}  // namespace platform::core
