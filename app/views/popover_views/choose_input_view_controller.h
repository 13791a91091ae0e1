#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/lib/input_preference.h"
#include "app/lib/screen_area_selector.h"
#include "app/views/camera_preview_window_controller.h"
#include "app/views/layout.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/geometry.h"
#include "platform/ui/pop_up_button.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

// The screen before a recording: the microphone (or no sound), a webcam choice that is not
// available yet, the area of the main screen to record, and Start Recording. What the user
// picks is stored by InputPreference and ScreenAreaSelector, not by the screen.
class ChooseInputViewController : public platform::ui::ViewController, public Layout {
 public:
  // The main screen's size in points.
  using ScreenSize = std::function<platform::ui::Size()>;

  // The area-selection panel and the primary screen's size.
  static ScreenAreaSelector::PanelOpener application_panel();
  static ScreenSize application_screen_size();

  // Without a camera preview controller the webcam choice opens no window.
  explicit ChooseInputViewController(
      InputPreference& input_preference, std::function<void()> start_recording,
      ScreenAreaSelector::PanelOpener open_panel = application_panel(),
      ScreenSize main_screen_size = application_screen_size(),
      std::function<CameraPreviewWindowController&()> camera_preview_controller = nullptr);

  // Actions.
  void audio_input_selected();
  void select_area();
  void start_recording();
  void back_to_idle() override;

  // Whether the size is the main screen's exactly.
  bool full_screen(double width, double height) const;

  platform::ui::PopUpButton* audio_input() const { return audio_input_; }
  platform::ui::PopUpButton* webcam_input() const { return webcam_input_; }
  platform::ui::Button* select_area_btn() const { return select_area_btn_; }
  platform::ui::Button* start_recording_btn() const { return start_recording_btn_; }
  ScreenAreaSelector* sas() const { return sas_.get(); }

 protected:
  void load_view() override;
  void layout() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Follows the microphones while the screen is shown; stops when it is hidden.
  void follow_microphones(bool shown);
  // Lists the microphones again and shows the stored choice (else the first) chosen.
  void reload_audio_sources();
  void area_selected(std::optional<double> width, std::optional<double> height,
                     const std::optional<std::string>& error);

  InputPreference& input_preference_;
  std::function<void()> start_recording_;
  ScreenAreaSelector::PanelOpener open_panel_;
  ScreenSize main_screen_size_;
  std::function<CameraPreviewWindowController&()> camera_preview_controller_;
  // The stored values of the microphone pop-up's items, in their order.
  InputPreference::Sources audio_sources_;
  platform::ui::PopUpButton* audio_input_ = nullptr;
  platform::ui::PopUpButton* webcam_input_ = nullptr;
  platform::ui::Button* select_area_btn_ = nullptr;
  platform::ui::Button* start_recording_btn_ = nullptr;
  std::unique_ptr<ScreenAreaSelector> sas_;
  std::unique_ptr<platform::media::AudioDeviceWatch> microphone_watch_;  // while shown
  platform::core::WeakPtrFactory<ChooseInputViewController> weak_factory_{this};
};

}  // namespace quorbly
