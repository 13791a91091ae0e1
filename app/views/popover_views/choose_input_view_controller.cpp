/*
 * Runs the screen shown before a recording. layout builds the microphone pop-up, a disabled webcam
 * pop-up, the area button and Start Recording, and wires each action through a weak pointer, so a
 * click after the controller is gone does nothing. An event filter on the root view starts a
 * microphone watch when the view is shown and drops it when the view is hidden; each change
 * reloads the pop-up on the main queue. Area selection is handed to a ScreenAreaSelector kept in
 * sas_, and its reply renames the button and posts DisplayPopover again. Choices are written to
 * InputPreference, and the screen keeps only audio_sources_ to map pop-up indexes back to ids.
 */
#include "app/views/popover_views/choose_input_view_controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include "app/lib/notifications.h"
#include "app/views/area_selection_panel.h"
#include "app/views/draw_mouse_box_view.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::ui::Button;
using platform::ui::ImageView;
using platform::ui::PopUpButton;
using platform::ui::TextField;
using platform::ui::ViewBuilder;

ScreenAreaSelector::PanelOpener ChooseInputViewController::application_panel() {
  return &AreaSelectionPanel::open;
}

ChooseInputViewController::ScreenSize ChooseInputViewController::application_screen_size() {
  // The size is read on every call, so a resolution change between two selections is seen. With no
  // primary screen a default Size is returned, and full_screen compares against that.
  return [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return platform::ui::Size{};
    return platform::ui::Size{double(screen->geometry().width()),
                              double(screen->geometry().height())};
  };
}

ChooseInputViewController::ChooseInputViewController(
    InputPreference& input_preference, std::function<void()> start_recording,
    ScreenAreaSelector::PanelOpener open_panel, ScreenSize main_screen_size,
    std::function<CameraPreviewWindowController&()> camera_preview_controller)
    : ViewController("choose_input_view_style"),
      input_preference_(input_preference),
      start_recording_(std::move(start_recording)),
      open_panel_(std::move(open_panel)),
      main_screen_size_(std::move(main_screen_size)),
      camera_preview_controller_(std::move(camera_preview_controller)) {}

void ChooseInputViewController::layout() {
  auto self = weak_factory_.get_weak_ptr();
  popover_header(true, [] { ViewBuilder::subview<TextField>("title"); });
  ViewBuilder::subview<ImageView>("audio_input_img");
  audio_input_ = ViewBuilder::subview<PopUpButton>("audio_input_popup");
  audio_input_->on_action({self, &ChooseInputViewController::audio_input_selected});
  // The pop-up is filled once here so it has items before the first show. follow_microphones fills
  // it again on each show.
  reload_audio_sources();
  ViewBuilder::subview<ImageView>("webcam_input_label");
  webcam_input_ = ViewBuilder::subview<PopUpButton>("webcam_input_popup");
  // The webcam pop-up holds a single fixed item and is disabled, and nothing reads its selection.
  webcam_input_->add_item("Webcam coming soon");
  webcam_input_->setEnabled(false);
  ViewBuilder::subview<ImageView>("screen_input_img");
  select_area_btn_ = ViewBuilder::subview<Button>("select_area_btn", {{"title", "Full Screen"}});
  select_area_btn_->on_action({self, &ChooseInputViewController::select_area});
  start_recording_btn_ = ViewBuilder::subview<Button>("start_recording");
  start_recording_btn_->on_action({self, &ChooseInputViewController::start_recording});
}

void ChooseInputViewController::load_view() {
  ViewController::load_view();
  // The filter lets eventFilter see the root view's Show and Hide events, which drive
  // follow_microphones.
  view()->installEventFilter(this);
}

bool ChooseInputViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view() && event->type() == QEvent::Show) follow_microphones(true);
  if (watched == view() && event->type() == QEvent::Hide) follow_microphones(false);
  // The events are passed on to the base class and never consumed here.
  return ViewController::eventFilter(watched, event);
}

void ChooseInputViewController::follow_microphones(bool shown) {
  if (!shown) {
    microphone_watch_.reset();
    return;
  }
  // A second Show without a Hide in between keeps the existing watch instead of registering
  // another one.
  if (microphone_watch_) return;
  // What changed while the screen was not shown, then a sound server that starts later, a
  // microphone plugged in or out: the list follows while the screen is on screen, and nothing
  // watches (nor wakes the process) while it is not.
  reload_audio_sources();
  auto self = weak_factory_.get_weak_ptr();
  // The watch callback may run on another thread, so it only hops to the main queue. There the
  // weak pointer drops the reload if the controller was destroyed in the meantime.
  microphone_watch_ = input_preference_.watch_microphones([self] {
    platform::core::on_main_queue([self] {
      if (ChooseInputViewController* screen = self.get()) screen->reload_audio_sources();
    });
  });
}

void ChooseInputViewController::reload_audio_sources() {
  audio_sources_ = input_preference_.audio_sources();
  // audio_sources_ and the pop-up items are rebuilt together, so item i of the pop-up is entry i
  // of the list. audio_input_selected relies on this.
  audio_input_->remove_all_items();
  for (const auto& [name, value] : audio_sources_)
    audio_input_->add_item(name);
  // The stored microphone is found by its id: two microphones may share a name.
  const auto index = input_preference_.audio_preference_index();
  // When no index is returned, item 0 is shown selected, but nothing is written back to the
  // preference.
  audio_input_->select_item_at(index ? int(*index) : 0);
}

void ChooseInputViewController::audio_input_selected() {
  const int index = audio_input_->index_of_selected_item();
  // An index of -1 (nothing selected) or one outside the rebuilt list is ignored rather than
  // stored.
  if (index < 0 || index >= int(audio_sources_.size())) return;
  input_preference_.set_audio_preference_unique_id(audio_sources_[index].second);
}

void ChooseInputViewController::select_area() {
  select_area_btn_->set_title("Click and Drag");
  // Each click replaces any earlier selector held in sas_.
  sas_ = std::make_unique<ScreenAreaSelector>(input_preference_.defaults(), open_panel_);
  // bind_weak turns the reply into a no-op once this controller is gone.
  sas_->select_area(platform::core::bind_weak(
      weak_factory_.get_weak_ptr(),
      [](ChooseInputViewController& screen, std::optional<double> width,
         std::optional<double> height,
         std::optional<std::string> error) { screen.area_selected(width, height, error); }));
}

void ChooseInputViewController::area_selected(std::optional<double> width,
                                              std::optional<double> height,
                                              const std::optional<std::string>& error) {
  // Three cases fall back to "Full Screen": an error, a missing dimension, or a size equal to the
  // main screen's. On a 1440x900 screen a 1440x900 selection shows "Full Screen", while 800x600
  // shows the size label's text.
  if (error || !width || !height || full_screen(*width, *height)) {
    select_area_btn_->set_title("Full Screen");
  } else {
    // The stored, whole values: the size label's text for them is theirs exactly.
    select_area_btn_->set_title(DrawMouseBoxView::dimension_text({0, 0, *width, *height}));
  }
  // The selection may have closed the popover.
  platform::core::post(DisplayPopover);
}

// This is an exact floating-point comparison against the current screen size, so a size that
// differs by a fraction of a point counts as a partial area.
bool ChooseInputViewController::full_screen(double width, double height) const {
  const platform::ui::Size screen = main_screen_size_();
  return screen.width == width && screen.height == height;
}

void ChooseInputViewController::start_recording() {
  // An empty callback makes the button do nothing.
  if (start_recording_) start_recording_();
}

void ChooseInputViewController::back_to_idle() {
  // An open preview window is closed only when a preview controller was given, and this happens
  // before ReturnToIdleView is posted.
  if (camera_preview_controller_) {
    CameraPreviewWindowController& preview = camera_preview_controller_();
    if (preview.is_open()) preview.close();
  }
  platform::core::post(ReturnToIdleView);
}

}  // namespace quorbly
