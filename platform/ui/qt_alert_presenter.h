#pragma once

#include "platform/core/alert_presenter.h"

namespace platform::ui {

// A modal message box with the alert's style and buttons, in the popover's font. While it runs,
// default-mode timers of the main loop are held back, as they are during any modal session, and
// an open popover steps aside, to come back as it was once the alert is answered. An
// alert that does not take the keyboard is shown beside the windows in use instead, without
// activating it or blocking them, and the application goes on until it is answered.
class QtAlertPresenter final : public core::AlertPresenter {
 public:
  // The narrowest its texts are laid out.
  static constexpr int kMinimumTextWidth = 380;

  std::size_t run_modal(const core::Alert& alert) override;
};

}  // namespace platform::ui
