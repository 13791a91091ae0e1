#include "app/views/popover_views/recording_view_controller.h"

#include <QEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/controllers/recording_controller.h"
#include "app/lib/notifications.h"
#include "platform/core/notification_center.h"
#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::core::StateMachine;
using platform::ui::Button;
using platform::ui::LevelIndicator;
using platform::ui::TextField;
using platform::ui::ViewBuilder;

RecordingViewController::Recording RecordingViewController::of(RecordingController& controller) {
  return {[&controller]() -> std::optional<double> {
            auto recorder = controller.active_screen_recorder();
            if (!recorder) return std::nullopt;
            return recorder->recorded_duration_in_seconds();
          },
          [&controller] { controller.toggle_paused_resume(); }, &controller.state_machine()};
}

RecordingViewController::RecordingViewController(Recording recording)
    : ViewController("recording_view"), recording_(std::move(recording)) {}

std::string RecordingViewController::time_text(double seconds) {
  // Whole minutes and seconds stay in floating point: a value out of range never reaches an
  // integer conversion.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Seconds are taken whole before they are split, so that 76 s does not come out as 1:15.99.
  const double whole_seconds = std::floor(seconds);
  const double minutes = std::floor(whole_seconds / 60.0);
  const double secs = std::max(0.0, whole_seconds - minutes * 60.0);
  char text[400];  // room for the largest double's digits
  std::snprintf(text, sizeof text, "%02.0f:%02.0f", minutes, secs);
  return text;
}

void RecordingViewController::load_view() {
  ViewController::load_view();
  view()->installEventFilter(this);
  if (!recording_.state_machine) return;
  auto self = weak_factory_.get_weak_ptr();
  state_observation_ = recording_.state_machine->current_state_property().observe(
      [self](const StateMachine::State*, const StateMachine::State* state) {
        if (!state) return;
        std::string symbol = state->symbol();
        // The machine changes on the main queue; the screen may be gone by the time it is told.
        platform::core::bind_weak(self, [symbol](RecordingViewController& screen) {
          screen.recording_state_changed(symbol);
        })();
      });
}

void RecordingViewController::layout() {
  popover_header(false, [this] { time_label_ = ViewBuilder::subview<TextField>("time_label"); });
  time_left_indicator_ = ViewBuilder::subview<LevelIndicator>("time_left_indicator");
  pause_resume_button_ = ViewBuilder::subview<Button>("pause_resume_recording");
  pause_resume_button_->on_action(
      {weak_factory_.get_weak_ptr(), &RecordingViewController::pause_resume_recording});
  stop_button_ = ViewBuilder::subview<Button>("stop_recording");
  stop_button_->on_action({weak_factory_.get_weak_ptr(), &RecordingViewController::stop_recording});
}

bool RecordingViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view() && event->type() == QEvent::Show && !ended_) {
    // The time is right from the first picture, then follows.
    update_timer();
    start_timer();
  }
  if (watched == view() && event->type() == QEvent::Hide) timer_.invalidate();
  return ViewController::eventFilter(watched, event);
}

void RecordingViewController::start_timer() {
  if (timer_.is_valid()) return;
  timer_ = platform::core::Timer::schedule(
      kRefreshInterval, true,
      platform::core::bind_weak(weak_factory_.get_weak_ptr(),
                                [](RecordingViewController& screen) { screen.update_timer(); }));
}

void RecordingViewController::update_timer() {
  if (!recording_.recorded_seconds) return;
  std::optional<double> seconds = recording_.recorded_seconds();
  // No recorder, or no sensible reading: the label keeps its last text.
  if (!seconds || !std::isfinite(*seconds)) return;
  elapsed_seconds_ = *seconds;
  update_label();
}

void RecordingViewController::update_label() {
  if (time_label_) time_label_->set_string_value(time_text(elapsed_seconds_));
}

void RecordingViewController::recording_state_changed(const std::string& state) {
  if (pause_resume_button_) pause_resume_button_->set_title(state == "paused" ? "Resume" : "Pause");
  // A recording that ended without the Stop button (time limit, sleep, failure) has nothing
  // more to show.
  if (state == "stopping" || state == "not_recording") {
    ended_ = true;
    timer_.invalidate();
  }
}

void RecordingViewController::pause_resume_recording() {
  if (recording_.toggle_paused_resume) recording_.toggle_paused_resume();
}

void RecordingViewController::stop_recording() {
  ended_ = true;
  timer_.invalidate();
  platform::core::post(StopRecording);
}

}  // namespace quorbly
