#pragma once

#include <memory>

#include "app/api/email_sender.h"
#include "app/api/image_cache.h"
#include "app/app_delegate.h"
#include "app/lib/input_preference.h"
#include "app/models/user_session.h"

namespace platform::core {
class SystemSleep;
}

namespace quorbly {

class AppUpdater;
class AutoLaunchConfig;
class CameraPreviewWindowController;
class ChunkExporter;
class ChunkUploadClient;
class InterfaceState;
class PopoverController;
class RecordingController;
class UnfinishedRecordings;
class WebAPI;
class WebsiteOpener;

// The root of the application: owns every long-lived service and controller and hands each one
// the others it works with through its constructor. The delegate makes the controllers at their
// steps of the launch; the passive services (the session, the input choice, the image cache, the
// e-mail sender, the chunk exporter and upload client) exist from the start. Made once by the
// process entry, on the main thread, and kept for the whole run.
class AppServices {
 public:
  // `system_sleep` may be null: sleep is not watched.
  explicit AppServices(platform::core::SystemSleep* system_sleep);
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  AppDelegate& delegate() { return *delegate_; }
  UserSession& session() { return session_; }
  InputPreference& input_preference() { return input_preference_; }
  // Made by the launch; null before it.
  WebAPI* web_api() const { return web_api_.get(); }
  InterfaceState* interface_state() const { return interface_state_.get(); }
  PopoverController* popover_controller() const { return popover_controller_.get(); }
  RecordingController* recording_controller() const { return recording_controller_.get(); }
  // Made at first use: its first reading stores the settings' defaults.
  AutoLaunchConfig& auto_launch_config();

 private:
  AppDelegate::Services delegate_services(platform::core::SystemSleep* system_sleep);
  WebAPI& make_web_api();
  PopoverController& make_popover_controller();
  RecordingController& make_recording_controller();
  CameraPreviewWindowController& camera_preview_controller();

  UserSession session_;
  InputPreference input_preference_;
  ImageCache image_cache_;
  EmailSender email_sender_{session_};
  std::shared_ptr<ChunkExporter> chunk_exporter_;
  std::shared_ptr<ChunkUploadClient> chunk_upload_client_;

  std::shared_ptr<WebAPI> web_api_;
  std::unique_ptr<WebsiteOpener> website_opener_;
  std::unique_ptr<InterfaceState> interface_state_;
  std::unique_ptr<PopoverController> popover_controller_;
  std::unique_ptr<RecordingController> recording_controller_;
  std::unique_ptr<UnfinishedRecordings> unfinished_recordings_;
  std::unique_ptr<AutoLaunchConfig> auto_launch_config_;
  std::unique_ptr<AppUpdater> app_updater_;
  std::unique_ptr<CameraPreviewWindowController> camera_preview_controller_;
  std::unique_ptr<AppDelegate> delegate_;
};

}  // namespace quorbly
