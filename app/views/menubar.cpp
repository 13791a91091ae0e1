/*
 * Creates the tray item and its view, then keeps the view's icon current from the recording state
 * machine's current state and from reachability change notices. Clicks on the item, and
 * simulate_click, go through the view's mouseDown, and Menubar::mouseDown passes the click on to
 * the delegate. Every callback is bound through weak_factory_, which is declared last and so is
 * destroyed first.
 */
#include "app/views/menubar.h"

#include "app/models/recording_state_machine.h"

namespace quorbly {

using platform::core::StateMachine;

Menubar::Menubar(ClickDelegate& click_delegate, RecordingStateMachine& recording,
                 const std::shared_ptr<platform::net::Reachability>& watcher,
                 platform::core::UserDefaults* defaults)
    : click_delegate_(click_delegate) {
  status_item_ = std::make_unique<platform::ui::StatusItem>(
      platform::core::bind_weak(weak_factory_.get_weak_ptr(),
                                [](Menubar& menubar) { menubar.status_item_view().mouseDown(); }),
      defaults);
  // The view is built from the status item, so the item must exist first.
  status_item_view_ = std::make_unique<StatusItemView>(*status_item_, *this);
  // A watcher that already answered (its notice may have gone by) is shown as it is.
  if (watcher && watcher->has_answered())
    status_item_view_->toggle_internet_connection(watcher->is_reachable());
  status_item_view_->display();

  recording_observation_ =
      recording.state_machine().current_state_property().observe(platform::core::bind_weak(
          weak_factory_.get_weak_ptr(),
          [](Menubar& menubar, const StateMachine::State*, const StateMachine::State* state) {
            // None: between two states.
            if (state) menubar.toggle_recording(state->symbol() == "recording_screen");
          }));
  reachability_observer_ = platform::core::observe(
      platform::net::kReachabilityChangedNotification,
      platform::core::bind_weak(
          weak_factory_.get_weak_ptr(),
          [](Menubar& menubar, const platform::core::Notification& notification) {
            auto* changed =
                std::any_cast<std::shared_ptr<platform::net::Reachability>>(&notification.object);
            // A notice whose object is not a Reachability pointer, or holds a null one, is
            // ignored.
            if (!changed || !*changed) return;
            menubar.status_item_view().toggle_internet_connection((*changed)->is_reachable());
            menubar.status_item_view().display();
          }));
}

Menubar::~Menubar() = default;

void Menubar::simulate_click() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  status_item_view_->mouseDown();
}

void Menubar::mouseDown() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  click_delegate_.app_clicked();
}

void Menubar::toggle_recording(bool recording) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  status_item_view_->toggle_recording(recording);
  // Redraws so that the new recording state shows at once.
  status_item_view_->display();
}

}  // namespace quorbly
