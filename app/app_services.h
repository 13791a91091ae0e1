#pragma once

#include <memory>

#include "app/api/email_sender.h"
#include "app/api/image_cache.h"
#include "app/app_delegate.h"
#include "app/lib/input_preference.h"
#include "app/lib/pasteboard_writer.h"
#include "app/lib/user_config.h"
#include "app/models/user_session.h"

namespace platform::core {
class AlertPresenter;
class Pasteboard;
class ProcessActivities;
class SystemSleep;
class UrlOpener;
class UserDefaults;
}  // namespace platform::core
namespace platform::mail {
class MailModule;
}
namespace platform::media {
class CaptureBackend;
class MediaModule;
}  // namespace platform::media
namespace platform::net {
class LoopbackModule;
}
namespace platform::ui {
class SystemSounds;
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
  // The desktop's services: the real ones, made by the process entry, or a test's. Each is
  // required but `system_sleep`.
  struct Desktop {
    std::shared_ptr<platform::core::UserDefaults> user_defaults;
    std::shared_ptr<platform::core::AlertPresenter> alerts;
    std::shared_ptr<platform::core::UrlOpener> url_opener;
    std::shared_ptr<platform::core::Pasteboard> pasteboard;
    std::shared_ptr<platform::core::ProcessActivities> activities;
    std::shared_ptr<platform::ui::SystemSounds> sounds;
    std::shared_ptr<platform::media::MediaModule> media;
    std::shared_ptr<platform::media::CaptureBackend> capture_backend;
    std::shared_ptr<platform::mail::MailModule> mail;
    std::shared_ptr<platform::net::LoopbackModule> loopback;
    platform::core::SystemSleep* system_sleep = nullptr;  // none: sleep is not watched
  };

  explicit AppServices(Desktop desktop);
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
  AppDelegate::Services delegate_services();
  WebAPI& make_web_api();
  PopoverController& make_popover_controller();
  RecordingController& make_recording_controller();
  CameraPreviewWindowController& camera_preview_controller();
  static InputPreference::MicrophoneLister microphones_of(
      std::shared_ptr<platform::media::CaptureBackend> backend);

  Desktop desktop_;
  UserSession session_{*desktop_.user_defaults};
  InputPreference input_preference_{*desktop_.user_defaults,
                                    microphones_of(desktop_.capture_backend)};
  UserConfig user_config_{*desktop_.user_defaults};
  PasteboardWriter pasteboard_writer_{*desktop_.pasteboard};
  ImageCache image_cache_;
  EmailSender email_sender_{session_, desktop_.mail};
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
