#pragma once

#include "platform/core/process_activity.h"

namespace platform::ui {

// Keeps the system and the display awake through the desktop's D-Bus services: a logind
// inhibitor lock for sleep and idle, and the session's screensaver inhibition. Best effort:
// whichever service refuses is logged and skipped.
class LogindActivities final : public core::ProcessActivities {
 public:
  std::shared_ptr<core::ProcessActivity> begin_activity(const std::string& reason) override;
};

}  // namespace platform::ui
