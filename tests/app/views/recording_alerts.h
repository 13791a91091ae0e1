#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/alert_presenter.h"

namespace quorbly::testing {

// Stands in for the modal alerts: keeps each alert shown and answers with a chosen button.
struct RecordingAlerts final : platform::core::AlertPresenter {
  std::vector<platform::core::Alert> shown;
  std::size_t answer = 0;

  std::size_t run_modal(const platform::core::Alert& alert) override {
    shown.push_back(alert);
    return answer;
  }
};

}  // namespace quorbly::testing
