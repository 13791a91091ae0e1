#pragma once

#include "platform/core/alert_presenter.h"

namespace platform::ui {

// A modal message box with one default button. While it runs, default-mode timers of the main
// loop are held back, as they are during any modal session.
class QtAlertPresenter final : public core::AlertPresenter {
 public:
  void show_alert(const std::string& message, const std::string& informative_text) override;
};

}  // namespace platform::ui
