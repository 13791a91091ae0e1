#pragma once

#include <QPointF>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/views/camera_preview_window.h"
#include "platform/core/dispatch.h"
#include "platform/core/observable.h"
#include "platform/core/state_machine.h"
#include "platform/core/timer.h"
#include "platform/core/weak_ptr.h"
#include "platform/media/camera_feed.h"
#include "platform/media/screen.h"
#include "platform/ui/geometry.h"

namespace platform::media {
class MediaModule;
}

namespace quorbly {

class RecordingController;

// Opens, places, fades and closes the webcam window and owns its camera. While a recording runs
// the window lets clicks through and fades out under the pointer; it closes when the recording
// stops. No screen opens it yet.
class CameraPreviewWindowController {
 public:
  static constexpr double kMargin = 20.0;
  static constexpr double kFadeDuration = 0.3;
  static constexpr std::chrono::milliseconds kPointerInterval{50};

  struct Collaborators {
    // The camera with a unique id (none: the first camera).
    std::function<std::unique_ptr<platform::media::CameraFeed>(std::optional<std::string>)> camera;
    // The recording state machine (the recording controller's).
    std::function<platform::core::StateMachine*()> recording_state_machine;
    // The pointer in main-screen points (y up) and the main screen's size in points.
    std::function<QPointF()> pointer_location;
    std::function<platform::ui::Size()> screen_size;
  };
  // The computer's cameras (through the media layer), pointer and screen, following the
  // recording controller's machine.
  static Collaborators application_collaborators(
      RecordingController& recording, std::shared_ptr<platform::media::MediaModule> media);

  explicit CameraPreviewWindowController(Collaborators collaborators);
  ~CameraPreviewWindowController();
  CameraPreviewWindowController(const CameraPreviewWindowController&) = delete;
  CameraPreviewWindowController& operator=(const CameraPreviewWindowController&) = delete;

  bool is_open() const { return open_; }
  void open(std::optional<std::string> unique_id = std::nullopt);
  void close();
  void change_to_device(const std::string& unique_id);
  // Into the area's bottom-right corner when the window fits in it, else the screen's.
  void move_to_area(const platform::core::Rect& area);
  void reset_position();
  // The window's bottom-right corner goes to the point (main-screen points, y up).
  void update_position(QPointF point);
  bool is_recording() const;

  // The open window, or null.
  CameraPreviewWindow* window() const { return window_.get(); }
  bool camera_running() const { return camera_ != nullptr; }
  bool tracking() const { return pointer_timer_.is_valid(); }
  bool showing() const { return showing_; }
  // Where the window is, in main-screen points (y up).
  platform::core::Rect frame() const;

 private:
  bool fits_in_area(const platform::core::Rect& area) const;
  void start_camera(std::optional<std::string> unique_id);
  void camera_frame(unsigned session);
  void camera_failed(unsigned session, const std::string& error);
  void recording_state_changed(const std::string& state);
  void setup_tracking();
  void stop_tracking();
  void pointer_moved();
  void fade(bool in);
  void fade_step();

  Collaborators collaborators_;
  bool open_ = false;
  std::unique_ptr<CameraPreviewWindow> window_;
  std::unique_ptr<platform::media::CameraFeed> camera_;
  unsigned session_ = 0;  // counts the cameras started; reports of earlier ones are dropped
  bool camera_started_ = false;
  // The newest picture from the camera's thread, until the main thread takes it.
  std::mutex frame_mutex_;
  std::optional<platform::media::CameraFrame> pending_frame_;
  bool showing_ = false;
  double fade_target_ = 1.0;
  platform::core::Timer pointer_timer_;
  platform::core::Timer fade_timer_;
  platform::core::Observation state_observation_;
  platform::core::WeakPtrFactory<CameraPreviewWindowController> weak_factory_{this};
};

}  // namespace quorbly
