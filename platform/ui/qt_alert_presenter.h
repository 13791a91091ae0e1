#pragma once

#include "platform/core/alert_presenter.h"

namespace platform::ui {

// A modal message box with the alert's style and buttons. While it runs, default-mode timers of
// the main loop are held back, as they are during any modal session.
class QtAlertPresenter final : public core::AlertPresenter {
 public:
  std::size_t run_modal(const core::Alert& alert) override;
};

}  // namespace platform::ui
