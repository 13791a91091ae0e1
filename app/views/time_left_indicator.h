#pragma once

#include <optional>

#include "platform/ui/level_indicator.h"

namespace quorbly {

// A level indicator that paints itself plain green, whatever its values.
class TimeLeftIndicator : public platform::ui::LevelIndicator {
 public:
  explicit TimeLeftIndicator(QWidget* parent = nullptr);

  std::optional<double> recording_limit() const { return recording_limit_; }
  void set_recording_limit(double limit) { recording_limit_ = limit; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<double> recording_limit_;
};

}  // namespace quorbly
