/*
 * Drives the webcam preview window from the recording state machine. Opening creates the window in
 * the screen's bottom-right corner and starts a camera. Frames arrive on the camera's thread, wait
 * in one slot under a mutex and are painted on the main thread. A session counter discards reports
 * from cameras already replaced. Entering recording makes the window click-through and starts a 50
 * ms pointer poll: the window fades out while the pointer is over it and back in when the pointer
 * leaves. Pausing stops the poll, and stopping or not-recording closes everything. Positions are
 * y-up screen points, converted to and from Qt's y-down geometry.
 */
#include "app/views/camera_preview_window_controller.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "app/controllers/recording_controller.h"
#include "platform/core/log.h"
#include "platform/media/media_module.h"

namespace quorbly {

using platform::core::Rect;

namespace {
// Seconds between opacity steps; with kFadeDuration 0.3, each step moves opacity by 0.1, so a full
// fade takes ten steps.
constexpr double kFadeStep = 0.03;
}

CameraPreviewWindowController::Collaborators
CameraPreviewWindowController::application_collaborators(
    RecordingController& recording, std::shared_ptr<platform::media::MediaModule> media) {
  Collaborators c;
  c.camera = [media](std::optional<std::string> unique_id) {
    return media->open_camera(unique_id.value_or(""));
  };
  // Captures the recording controller by reference: it must outlive these collaborators.
  c.recording_state_machine = [&recording] { return &recording.state_machine(); };
  c.screen_size = [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return platform::ui::Size{};
    return platform::ui::Size{double(screen->geometry().width()),
                              double(screen->geometry().height())};
  };
  // Flips Qt's y-down cursor position to y-up: on a 1080-point-high screen, Qt y 100 becomes 980.
  c.pointer_location = [size = c.screen_size] {
    const QPoint pointer = QCursor::pos();
    return QPointF(pointer.x(), size().height - pointer.y());
  };
  return c;
}

CameraPreviewWindowController::CameraPreviewWindowController(Collaborators collaborators)
    : collaborators_(std::move(collaborators)) {
  platform::core::StateMachine* machine =
      collaborators_.recording_state_machine ? collaborators_.recording_state_machine() : nullptr;
  if (!machine) return;
  auto self = weak_factory_.get_weak_ptr();
  state_observation_ = machine->current_state_property().observe(
      [self](const platform::core::StateMachine::State*,
             const platform::core::StateMachine::State* state) {
        if (!state) return;  // between the two halves of a transition
        std::string symbol = state->symbol();
        // Copying the symbol and going through the weak pointer means a notification that arrives
        // after the controller is gone does nothing.
        platform::core::bind_weak(self, [symbol](CameraPreviewWindowController& controller) {
          controller.recording_state_changed(symbol);
        })();
      });
}

CameraPreviewWindowController::~CameraPreviewWindowController() {
  // The camera's thread writes into this object: it ends first.
  if (camera_) camera_->stop();
}

void CameraPreviewWindowController::open(std::optional<std::string> unique_id) {
  open_ = true;
  window_ = CameraPreviewWindow::setup();
  // setup leaves the window at (20, 20); this moves its bottom-right corner 20 points in from the
  // screen's bottom-right corner.
  reset_position();
  window_->show();
  window_->raise();
  start_camera(std::move(unique_id));
}

void CameraPreviewWindowController::start_camera(std::optional<std::string> unique_id) {
  camera_ = collaborators_.camera(std::move(unique_id));
  if (!camera_) return;
  // Incremented before starting, so any callback still queued from an earlier camera carries a
  // different number and is ignored.
  const unsigned session = ++session_;
  camera_started_ = false;
  auto self = weak_factory_.get_weak_ptr();
  camera_->start(
      [this, self, session](platform::media::CameraFrame frame) {
        // Camera thread: keep the newest picture; one hop to the main thread at a time.
        bool post = false;
        {
          std::lock_guard lock(frame_mutex_);
          // Post only when the slot was empty: frames that arrive before the main thread runs
          // overwrite the slot, so one queued task shows the newest frame.
          post = !pending_frame_;
          pending_frame_ = std::move(frame);
        }
        if (post) {
          platform::core::on_main_queue(platform::core::bind_weak(
              self, [session](CameraPreviewWindowController& c) { c.camera_frame(session); }));
        }
      },
      [self, session](const std::string& error) {
        platform::core::on_main_queue(
            platform::core::bind_weak(self, [session, error](CameraPreviewWindowController& c) {
              c.camera_failed(session, error);
            }));
      });
}

void CameraPreviewWindowController::camera_frame(unsigned session) {
  std::optional<platform::media::CameraFrame> frame;
  {
    std::lock_guard lock(frame_mutex_);
    // Swapping empties the slot, even if the frame is then dropped, so the next camera frame posts
    // a new task.
    frame.swap(pending_frame_);
  }
  if (!frame || session != session_ || !window_ || !camera_) return;
  if (!camera_started_) {
    camera_started_ = true;
    platform::core::trace("cam session started");
  }
  // Wraps the frame's bytes at 4 bytes per pixel with packed rows; copy() gives the view its own
  // pixels, because the frame is freed when this function returns.
  QImage picture(frame->rgba.data(), frame->width, frame->height, frame->width * 4,
                 QImage::Format_RGBA8888);
  window_->content_view()->set_picture(picture.copy());
}

void CameraPreviewWindowController::camera_failed(unsigned session, const std::string& error) {
  // A failure from an earlier session, or one that arrives after close, is ignored.
  if (session != session_ || !camera_) return;
  platform::core::system_log("The webcam preview closes: " + error);
  close();
}

void CameraPreviewWindowController::close() {
  platform::core::trace("closing");
  open_ = false;
  stop_tracking();
  fade_timer_.invalidate();
  if (window_) {
    window_->hide();
    // Closed windows are let go: later recording states find no window to change.
    platform::core::EventLoop::main().post(
        [dropped = std::shared_ptr<CameraPreviewWindow>(std::move(window_))] {});
  }
  if (camera_) {
    camera_->stop();
    camera_.reset();
    // Incrementing the session drops frames and errors still queued from this camera.
    ++session_;
    platform::core::trace("cam session stopped");
  } else {
    platform::core::trace("cam session was nil when closng win");
  }
}

void CameraPreviewWindowController::change_to_device(const std::string& unique_id) {
  close();
  open(unique_id);
}

Rect CameraPreviewWindowController::frame() const {
  if (!window_) return {};
  const double screen_height = collaborators_.screen_size().height;
  const QRect g = window_->geometry();
  // Converts Qt's top edge to a y-up bottom: on a 1080-point screen, a 260-high window at Qt y 20
  // has y 800.
  return {double(g.x()), screen_height - g.y() - g.height(), double(g.width()), double(g.height())};
}

void CameraPreviewWindowController::update_position(QPointF point) {
  if (!window_) return;
  const double screen_height = collaborators_.screen_size().height;
  // Example: on a 1920x1080 screen, point (1900, 20) gives x 1900 - 210 = 1690 and top 1080 - 20 -
  // 260 = 800.
  const double x = point.x() - window_->width();
  const double top = screen_height - point.y() - window_->height();
  // Far-off points (or not numbers) leave the window where it is.
  if (!std::isfinite(x) || !std::isfinite(top) || std::abs(x) > 1e6 || std::abs(top) > 1e6) return;
  window_->move(int(std::lround(x)), int(std::lround(top)));
}

void CameraPreviewWindowController::reset_position() {
  update_position(QPointF(collaborators_.screen_size().width - kMargin, kMargin));
}

bool CameraPreviewWindowController::fits_in_area(const Rect& area) const {
  if (!window_) return false;
  // Needs 30 points of slack in each direction: a 210x260 window fits only an area wider than 240
  // and taller than 290.
  return area.width > window_->width() + 30 && area.height > window_->height() + 30;
}

void CameraPreviewWindowController::move_to_area(const Rect& area) {
  if (fits_in_area(area)) {
    // Bottom-right corner 20 points inside the area's right edge and above its bottom edge (y up,
    // so area.y is the bottom).
    update_position(QPointF(area.x + area.width - kMargin, area.y + kMargin));
  } else {
    reset_position();
  }
}

bool CameraPreviewWindowController::is_recording() const {
  platform::core::StateMachine* machine =
      collaborators_.recording_state_machine ? collaborators_.recording_state_machine() : nullptr;
  // Only `recording_screen` counts; `paused` does not.
  return machine && machine->current_symbol() == "recording_screen";
}

void CameraPreviewWindowController::recording_state_changed(const std::string& state) {
  // States that arrive after close find no window and change nothing.
  if (!window_) return;
  if (state == "recording_screen") {
    window_->set_ignores_mouse_events(true);
    setup_tracking();
  } else if (state == "paused") {
    window_->set_ignores_mouse_events(false);
    stop_tracking();
  } else if (state == "stopping" || state == "not_recording") {
    close();
  }
}

void CameraPreviewWindowController::setup_tracking() {
  // Starts as not showing, so the first poll with the pointer outside fades the window in from 0.
  showing_ = false;
  pointer_timer_ = platform::core::Timer::schedule(
      kPointerInterval, true,
      platform::core::bind_weak(weak_factory_.get_weak_ptr(),
                                [](CameraPreviewWindowController& c) { c.pointer_moved(); }));
}

void CameraPreviewWindowController::stop_tracking() {
  pointer_timer_.invalidate();
}

void CameraPreviewWindowController::pointer_moved() {
  if (!window_) return;
  const QPointF pointer = collaborators_.pointer_location();
  const Rect f = frame();
  const bool inside = pointer.x() >= f.x && pointer.x() < f.x + f.width && pointer.y() >= f.y &&
                      pointer.y() < f.y + f.height;
  // The hit test runs first, but nothing changes unless the machine is in `recording_screen`.
  if (!is_recording()) return;
  // showing_ holds the last fade direction, so each crossing of the window's edge starts one fade,
  // not one per poll.
  if (inside && showing_) {
    fade(false);
    showing_ = false;
  } else if (!inside && !showing_) {
    fade(true);
    showing_ = true;
  }
}

void CameraPreviewWindowController::fade(bool in) {
  fade_target_ = in ? 1.0 : 0.0;
  // Opacity jumps to the opposite end first, so every fade runs the full 0.3 s from 0 or from 1.
  window_->setWindowOpacity(in ? 0.0 : 1.0);
  fade_timer_ = platform::core::Timer::schedule(
      platform::core::seconds(kFadeStep), true,
      platform::core::bind_weak(weak_factory_.get_weak_ptr(),
                                [](CameraPreviewWindowController& c) { c.fade_step(); }));
}

void CameraPreviewWindowController::fade_step() {
  if (!window_) return fade_timer_.invalidate();
  const double step = kFadeStep / kFadeDuration;
  const double now = window_->windowOpacity();
  // Moves 0.1 per step toward the target without overshooting: from 0.95 toward 1, the step stops
  // at 1.
  const double next =
      fade_target_ > now ? std::min(fade_target_, now + step) : std::max(fade_target_, now - step);
  window_->setWindowOpacity(next);
  // Within 0.001 it snaps to the target and stops, which absorbs rounding in the opacity the
  // window reports back.
  if (std::abs(next - fade_target_) < 1e-3) {
    window_->setWindowOpacity(fade_target_);
    fade_timer_.invalidate();
  }
}

}  // namespace quorbly
