/*
 * Builds the application's long-lived objects and wires them together. The constructor makes the
 * exporter, upload client and delegate at once. Everything else is made by factories handed to the
 * delegate, which calls them in its launch order: the web service client, interface state,
 * popover, screencast list, recording controller and updater. Later factories dereference what
 * earlier ones stored (`web_api_`, the delegate's list, `interface_state_`), so they work only in
 * that order. The destructor tears the objects down in roughly the reverse order, users before
 * what they use.
 */
#include "app/app_services.h"

#include "app/api/web_api.h"
#include "app/controllers/interface_state.h"
#include "app/controllers/recording_controller.h"
#include "app/controllers/screencasts_controller.h"
#include "app/controllers/unfinished_recordings.h"
#include "app/lib/app_updater.h"
#include "app/lib/auto_launch_config.h"
#include "app/lib/config.h"
#include "app/lib/media_chunk_exporter.h"
#include "app/lib/pasteboard_writer.h"
#include "app/lib/upload_api_client.h"
#include "app/lib/website_opener.h"
#include "app/models/user.h"
#include "app/views/application_terminator.h"
#include "app/views/camera_preview_window_controller.h"
#include "app/views/popover_controller.h"
#include "app/views/video_thumbnail_view.h"
#include "platform/core/log.h"
#include "platform/core/user_defaults.h"
#include "platform/media/capture_backend.h"

namespace quorbly {

AppServices::AppServices(Desktop desktop)
    : desktop_(std::move(desktop)),
      chunk_exporter_(std::make_shared<MediaChunkExporter>(desktop_.media)),
      chunk_upload_client_(std::make_shared<UploadApiClient>(session_)),
      delegate_(std::make_unique<AppDelegate>(delegate_services())) {
  // The microphone watch is handed to the capture backend: the preference's change callback goes
  // to `watch_audio_devices`, and whatever that returns goes back to the preference.
  input_preference_.set_microphone_watcher(
      [backend = desktop_.capture_backend](std::function<void()> changed) {
        return backend->watch_audio_devices(std::move(changed));
      });
}

AppServices::~AppServices() {
  // Those that use others go first: the screens use the delegate's list, the status item watches
  // the recording controller, and everything follows the web service client.
  popover_controller_.reset();
  camera_preview_controller_.reset();
  app_updater_.reset();
  unfinished_recordings_.reset();  // it watches the delegate's list
  delegate_.reset();
  recording_controller_.reset();
  interface_state_.reset();
  website_opener_.reset();
  web_api_.reset();
}

// Each factory captures `this` and does nothing until the delegate calls it, so the delegate can
// be built in the constructor before any of these members exist.
AppDelegate::Services AppServices::delegate_services() {
  AppDelegate::Services services;
  // Calling it again replaces `web_api_` and the website opener with new ones.
  services.web_api = [this]() -> WebAPI& { return make_web_api(); };
  services.interface_state = [this]() -> InterfaceState& {
    interface_state_ = std::make_unique<InterfaceState>();
    return *interface_state_;
  };
  services.popover_controller = [this]() -> PopoverController& {
    return make_popover_controller();
  };
  // Dereferences `web_api_`, so the web service step must already have run.
  services.screencasts_controller = [this] {
    return std::make_unique<ScreencastsController>(*web_api_);
  };
  services.recording_controller = [this]() -> RecordingController& {
    return make_recording_controller();
  };
  services.session = &session_;
  services.auto_launch_config = [this]() -> AutoLaunchConfig& { return auto_launch_config(); };
  services.app_updater = [this]() -> AppUpdater& {
    // The update check asks the interface state, reachability and whether the popover is in use.
    // It can also defer work: `done` runs after the popover next closes, or right away when there
    // is no popover.
    app_updater_ = std::make_unique<AppUpdater>(
        AppUpdater::Sources{
            [this] { return interface_state_->state(); },
            [this] { return web_api_->is_reachable(); },
            [this] { return popover_controller_ && popover_controller_->is_in_use(); },
            [this](std::function<void()> done) {
              if (popover_controller_) {
                popover_controller_->after_next_close(std::move(done));
              } else {
                done();
              }
            }},
        AppUpdater::feed_check(), *desktop_.alerts, *desktop_.url_opener);
    return *app_updater_;
  };
  services.system_sleep = desktop_.system_sleep;
  services.user_defaults = desktop_.user_defaults.get();
  return services;
}

WebAPI& AppServices::make_web_api() {
  web_api_ = std::make_shared<WebAPI>(session_);
  // After the client: its sign-in and sign-out observers come first.
  website_opener_ = std::make_unique<WebsiteOpener>(*web_api_, *desktop_.url_opener);
  return *web_api_;
}

PopoverController& AppServices::make_popover_controller() {
  PopoverController::ScreenServices screens;
  // The popover is made before the recording controller. The recording controller and camera
  // preview are therefore reached through lambdas at use time, not stored as pointers.
  screens.web_api = web_api_.get();
  screens.session = &session_;
  screens.email_sender = &email_sender_;
  screens.input_preference = &input_preference_;
  screens.alerts = desktop_.alerts.get();
  screens.url_opener = desktop_.url_opener.get();
  screens.loopback = desktop_.loopback;
  screens.sounds = desktop_.sounds.get();
  // Null until the recording controller step has run.
  screens.recording_controller = [this] { return recording_controller_.get(); };
  screens.camera_preview_controller = [this]() -> CameraPreviewWindowController& {
    // Made on first use, and needs `recording_controller_` to exist by then.
    return camera_preview_controller();
  };

  IdleViewController::Services& idle = screens.idle;
  // Read at each call: the delegate stores its list only after this screen has been built.
  idle.screencasts_controller = [this] { return delegate_->screencasts_controller(); };
  idle.auto_launch_config = [this]() -> AutoLaunchConfig& { return auto_launch_config(); };
  idle.user_email = [this] {
    auto user = session_.user();
    // Empty text when nobody is signed in.
    return user ? text_form(user->email()) : std::string();
  };
  idle.check_for_updates = [this] {
    // Does nothing before the updater step, or when the delegate has no updater factory.
    if (app_updater_) app_updater_->check_now();
  };
  idle.terminate = &ApplicationTerminator::terminate;
  idle.url_opener = desktop_.url_opener.get();
  idle.user_defaults = desktop_.user_defaults.get();
  // The development configuration's pages are the development server's.
  idle.service_address = web_api_->base_address();
  idle.rows.load_image = VideoThumbnailView::cached_images(image_cache_);
  idle.rows.open_as_logged_in = [this](const std::string& address) {
    website_opener_->open_as_logged_in(address);
  };
  idle.rows.delete_screencast = [this](const std::shared_ptr<Screencast>& screencast) {
    // Skipped while the delegate has no list.
    if (ScreencastsController* list = delegate_->screencasts_controller())
      list->delete_(screencast);
  };
  idle.rows.write_pasteboard = [this](const std::string& text) { pasteboard_writer_.write(text); };
  idle.rows.alerts = desktop_.alerts.get();

  popover_controller_ = std::make_unique<PopoverController>(
      PopoverController::Sources{[this] { return interface_state_->state(); },
                                 [this] { return web_api_->is_reachable(); },
                                 [this] { return delegate_->menubar(); }},
      std::move(screens));
  return *popover_controller_;
}

RecordingController& AppServices::make_recording_controller() {
  RecordingController::Collaborators collaborators;
  // Shares ownership of the web service client with `web_api_` and with the unfinished recordings.
  collaborators.web_service = web_api_;
  collaborators.chosen_inputs = RecordingController::inputs_chosen_in(input_preference_);
  collaborators.auto_copies_to_clipboard = [this] {
    return user_config_.auto_copies_to_clipboard();
  };
  collaborators.write_to_clipboard = [this](const std::string& text) {
    pasteboard_writer_.write(text);
  };
  collaborators.alerts = desktop_.alerts;
  collaborators.activities = desktop_.activities;
  collaborators.capture_backend = desktop_.capture_backend;
  collaborators.chunk_exporter = chunk_exporter_;
  collaborators.chunk_upload_client = chunk_upload_client_;
  collaborators.user_id = [this] {
    auto user = session_.user();
    return user ? text_form(user->user_id()) : std::string();
  };
  // Made one step earlier in the launch.
  collaborators.screencasts_controller = delegate_->screencasts_controller();
  // Copied before `collaborators` is moved into the controller, so the unfinished recordings get
  // their own working lookup.
  auto user_id = collaborators.user_id;
  recording_controller_ = std::make_unique<RecordingController>(std::move(collaborators));
  // Before the sign-in from the keychain, whose list brings the unfinished recordings back.
  unfinished_recordings_ = std::make_unique<UnfinishedRecordings>(
      UnfinishedRecordings::Collaborators{web_api_, chunk_exporter_, chunk_upload_client_, user_id,
                                          delegate_->screencasts_controller()});
  return *recording_controller_;
}

AutoLaunchConfig& AppServices::auto_launch_config() {
  // Made on first use. The delegate and the idle screen both reach it through this method, so they
  // share one instance.
  if (!auto_launch_config_) {
    auto_launch_config_ =
        std::make_unique<AutoLaunchConfig>(*desktop_.user_defaults, *desktop_.alerts);
  }
  return *auto_launch_config_;
}

// Needs `recording_controller_` to be set before the first call.
CameraPreviewWindowController& AppServices::camera_preview_controller() {
  if (!camera_preview_controller_) {
    camera_preview_controller_ = std::make_unique<CameraPreviewWindowController>(
        CameraPreviewWindowController::application_collaborators(*recording_controller_,
                                                                 desktop_.media));
  }
  return *camera_preview_controller_;
}

InputPreference::MicrophoneLister AppServices::microphones_of(
    std::shared_ptr<platform::media::CaptureBackend> backend) {
  return [backend = std::move(backend)]() -> std::vector<platform::media::AudioDevice> {
    auto devices = backend->audio_devices();
    // A failed listing is logged and reported as no microphones, so callers get an empty list and
    // never an error.
    if (!devices) {
      platform::core::system_log("Could not list microphones: " + devices.error);
      return {};
    }
    return *devices;
  };
}

}  // namespace quorbly
