/*
 * Shows a spinner and one read-only line while the interface waits. layout creates both views;
 * load_view starts the spinner and fills the line from the interface state, and reload_message can
 * be called again later to refresh it, doing nothing before the label exists.
 */
#include "app/views/popover_views/waiting_view_controller.h"

#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::ui::ProgressIndicator;
using platform::ui::TextField;
using platform::ui::ViewBuilder;

WaitingViewController::WaitingViewController(StateSource interface_state)
    : ViewController("waiting_view"), interface_state_(std::move(interface_state)) {}

void WaitingViewController::load_view() {
  ViewController::load_view();
  loading_->start_animation();
  reload_message();
}

void WaitingViewController::layout() {
  loading_ = ViewBuilder::subview<ProgressIndicator>("loading");
  message_ = ViewBuilder::subview<TextField>("waiting_label", {{"editable", false}});
}

void WaitingViewController::reload_message() {
  if (message_) message_->set_string_value(message_for_state());
}

std::string WaitingViewController::message_for_state() const {
  // The state is read afresh on each call, never cached.
  const std::string state = interface_state_();
  if (state == "starting_recording") return "Starting recording...";
  if (state == "stopping_recording") return "Wrapping up...";
  return "";  // the screen is shown in no other state
}

}  // namespace quorbly
