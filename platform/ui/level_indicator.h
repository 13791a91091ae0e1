#pragma once

#include <QColor>
#include <QWidget>

#include "platform/ui/style_constants.h"

namespace platform::ui {

// A capacity level: a bar filled from the minimum to the value, green below the warning value,
// yellow from the warning to the critical value, red from the critical value on (the other way
// round when the critical value lies below the warning value).
class LevelIndicator : public QWidget {
 public:
  enum class Level { normal, warning, critical };

  explicit LevelIndicator(QWidget* parent = nullptr);

  double min_value() const { return min_; }
  double max_value() const { return max_; }
  double warning_value() const { return warning_; }
  double critical_value() const { return critical_; }
  double double_value() const { return value_; }
  void set_min_value(double value);
  void set_max_value(double value);
  void set_warning_value(double value);
  void set_critical_value(double value);
  void set_double_value(double value);
  void set_level_indicator_style(LevelIndicatorStyle style);
  void set_base_writing_direction(WritingDirection direction);

  // The filled part, 0.0 to 1.0, and the level the value is at.
  double fraction() const;
  Level level() const;
  static QColor color_of(Level level);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double min_ = 0.0;
  double max_ = 0.0;
  double warning_ = 0.0;
  double critical_ = 0.0;
  double value_ = 0.0;
  LevelIndicatorStyle style_ = LevelIndicatorStyle::continuous_capacity;
  WritingDirection direction_ = WritingDirection::natural;
};

}  // namespace platform::ui
