#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/core/observable.h"
#include "platform/core/weak_ptr.h"

namespace platform::core {

// A finite-state machine with transitions on events and on notifications.
//  - Transitions are armed only while their source state is current.
//  - A transition: disarm the source's transitions, run its exit actions, current state none,
//    current state the destination, run its entry actions in order, arm its transitions.
//  - start() binds the machine to the calling queue; events from another queue are refused.
class StateMachine {
 public:
  class State {
   public:
    explicit State(std::string symbol) : symbol_(std::move(symbol)) {}
    const std::string& symbol() const { return symbol_; }

   private:
    friend class StateMachine;
    std::string symbol_;
    std::vector<std::function<void(StateMachine&)>> entry_actions_;
    std::vector<std::function<void(StateMachine&)>> exit_actions_;
    std::vector<std::pair<std::string, std::string>> event_transitions_;         // event, dest
    std::vector<std::pair<std::string, std::string>> notification_transitions_;  // name, dest
  };

  // What a state's declaration block may add to the state.
  class StateBuilder {
   public:
    void transition_on_event(const std::string& event, const std::string& destination);
    void transition_on_notification(const std::string& name, const std::string& destination);
    void on_entry(std::function<void(StateMachine&)> action);
    void on_exit(std::function<void(StateMachine&)> action);

   private:
    friend class StateMachine;
    StateBuilder(StateMachine& machine, State& state) : machine_(machine), state_(state) {}
    StateMachine& machine_;
    State& state_;
  };

  StateMachine(std::string start_state, std::string name, bool verbose = false,
               NotificationCenter& center = NotificationCenter::default_center());
  ~StateMachine();
  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;

  void state(const std::string& symbol, const std::function<void(StateBuilder&)>& declare);
  void start();
  // Fires the current state's transition for the event. Returns false when there is none, or
  // when called from another queue than the machine's (which is refused and logged).
  bool event(const std::string& name);

  // The current state; none before start() and between the two halves of a transition.
  const State* current_state() const { return current_state_.get(); }
  std::optional<std::string> current_symbol() const;
  Observable<const State*>& current_state_property() { return current_state_; }
  const std::string& name() const { return name_; }
  bool is_started() const { return started_; }

 private:
  State& state_named(const std::string& symbol);
  void transition(std::string destination);  // by value: disarming frees the caller's copy
  void arm(State& state);
  void disarm();
  bool on_bound_queue() const;
  void trace(const std::string& text) const;

  std::string start_state_;
  std::string name_;
  bool verbose_;
  NotificationCenter& center_;
  std::map<std::string, std::unique_ptr<State>> states_;
  Observable<const State*> current_state_{nullptr};
  std::map<std::string, std::string> armed_events_;  // event name to destination
  std::vector<NotificationObserver> armed_notifications_;
  std::string bound_queue_;
  bool started_ = false;
  WeakPtrFactory<StateMachine> weak_factory_{this};
};

}  // namespace platform::core
