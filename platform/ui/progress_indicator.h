#pragma once

#include <QWidget>

#include "platform/core/event_loop.h"
#include "platform/ui/style_constants.h"

namespace platform::ui {

// A progress indicator: a bar filled from the minimum to the maximum by a double value (or
// striped while indeterminate), or a spinner. Animation runs between start and stop on the
// main event loop, and only while the indicator is on screen: a hidden one (in a closed popover)
// keeps its place in the turn and wakes nothing. A stopped spinner is drawn still.
class ProgressIndicator : public QWidget {
 public:
  explicit ProgressIndicator(QWidget* parent = nullptr);
  ~ProgressIndicator() override;

  ProgressIndicatorStyle style() const { return style_; }
  void set_style(ProgressIndicatorStyle style);
  void set_control_size(ControlSize size);
  bool is_indeterminate() const { return indeterminate_; }
  void set_indeterminate(bool indeterminate);
  double min_value() const { return min_; }
  double max_value() const { return max_; }
  double double_value() const { return value_; }
  void set_min_value(double value);
  void set_max_value(double value);
  void set_double_value(double value);
  // The filled part of the bar, 0.0 to 1.0 (full when the value is at or past the maximum).
  double fraction() const;

  void start_animation();
  void stop_animation();
  bool is_animating() const { return animating_; }
  // Steps of the animation so far (each turn of the spinner has twelve).
  int animation_phase() const { return phase_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Runs the animation's timer while animating and visible, else stops it.
  void follow_visibility();
  void paint_bar(class QPainter& painter);
  void paint_spinner(class QPainter& painter);

  ProgressIndicatorStyle style_ = ProgressIndicatorStyle::bar;
  ControlSize control_size_ = ControlSize::regular;
  bool indeterminate_ = true;
  double min_ = 0.0;
  double max_ = 100.0;
  double value_ = 0.0;
  int phase_ = 0;
  bool animating_ = false;
  core::TimerId timer_ = 0;  // while animating on screen
};

}  // namespace platform::ui
