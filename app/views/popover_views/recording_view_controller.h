#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/views/layout.h"
#include "platform/core/dispatch.h"
#include "platform/core/observable.h"
#include "platform/core/state_machine.h"
#include "platform/core/timer.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/level_indicator.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

class RecordingController;

// The popover screen while recording: the recorded time, refreshed every 0.015 seconds from the
// active recorder while the screen is shown (a closed popover refreshes nothing and leaves the
// main thread to the click that opens it), Pause/Resume following the recording state machine,
// and Stop. It keeps no recording state of its own.
class RecordingViewController : public platform::ui::ViewController, public Layout {
 public:
  static constexpr std::chrono::milliseconds kRefreshInterval{15};

  // What the screen reads and drives.
  struct Recording {
    // The active recorder's recorded seconds; none while there is no active recorder.
    std::function<std::optional<double>()> recorded_seconds;
    std::function<void()> toggle_paused_resume;
    platform::core::StateMachine* state_machine = nullptr;
  };
  // The recording controller's.
  static Recording of(RecordingController& controller);

  explicit RecordingViewController(Recording recording);

  // "MM:SS" for the recorded seconds; minutes are not wrapped at 60.
  static std::string time_text(double seconds);

  // The timer: reads the recorded time when there is a recorder.
  void update_timer();
  void update_label();
  // Actions.
  void pause_resume_recording();
  void stop_recording();

  bool timer_running() const { return timer_.is_valid(); }
  double elapsed_seconds() const { return elapsed_seconds_; }
  platform::ui::TextField* time_label() const { return time_label_; }
  platform::ui::LevelIndicator* time_left_indicator() const { return time_left_indicator_; }
  platform::ui::Button* pause_resume_button() const { return pause_resume_button_; }
  platform::ui::Button* stop_button() const { return stop_button_; }

 protected:
  void load_view() override;
  void layout() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void start_timer();
  void recording_state_changed(const std::string& state);

  Recording recording_;
  double elapsed_seconds_ = 0.0;
  platform::ui::TextField* time_label_ = nullptr;
  platform::ui::LevelIndicator* time_left_indicator_ = nullptr;
  platform::ui::Button* pause_resume_button_ = nullptr;
  platform::ui::Button* stop_button_ = nullptr;
  platform::core::Timer timer_;  // cancelled with the screen, and while it is hidden
  bool ended_ = false;           // the recording is stopping or over: nothing more to refresh
  platform::core::Observation state_observation_;
  platform::core::WeakPtrFactory<RecordingViewController> weak_factory_{this};
};

}  // namespace quorbly
