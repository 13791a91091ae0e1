/*
 * Builds the no-connection screen from its stylesheet's "message" and "quit_btn" subviews and
 * binds the button, through a weak pointer to the controller, to an action that asks for
 * confirmation before quitting.
 */
#include "app/views/popover_views/no_connection_view_controller.h"

#include "platform/core/event_loop.h"
#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::core::Alert;
using platform::core::AlertStyle;
using platform::ui::Button;
using platform::ui::TextField;
using platform::ui::ViewBuilder;

NoConnectionViewController::NoConnectionViewController(platform::core::AlertPresenter& alerts,
                                                       Terminate terminate)
    : ViewController("no_connection"), alerts_(alerts), terminate_(std::move(terminate)) {}

void NoConnectionViewController::layout() {
  message_ = ViewBuilder::subview<TextField>("message");
  quit_btn_ = ViewBuilder::subview<Button>("quit_btn");
  quit_btn_->on_action({weak_factory_.get_weak_ptr(), &NoConnectionViewController::wants_to_quit});
}

void NoConnectionViewController::wants_to_quit() {
  Alert alert{"Quit Quorbly?",
              "All unfinished video uploads will get lost.",
              AlertStyle::warning,
              {"Quit", "Cancel"}};
  // Only answer 0, the first button "Quit", goes on; Cancel or any other answer leaves the
  // application running.
  if (alerts_.run_modal(alert) != 0) return;
  // Once this action has returned; the quit stands even if the screen goes meanwhile.
  platform::core::EventLoop::main().post(terminate_);
}

}  // namespace quorbly
