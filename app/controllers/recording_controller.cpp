#include "app/controllers/recording_controller.h"

#include <atomic>

#include "app/api/web_api.h"
#include "app/controllers/screencasts_controller.h"
#include "app/lib/config.h"
#include "app/lib/input_preference.h"
#include "app/lib/notifications.h"
#include "app/lib/pasteboard_writer.h"
#include "app/lib/screen_area_selector.h"
#include "app/lib/user_config.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/log.h"

namespace quorbly {

using platform::core::DispatchQueue;

namespace {
std::atomic<ScreencastsController*> list_controller{nullptr};

std::string host_name() {
  return WebAPI::instance().production_hostname();
}
}  // namespace

RecordingController& RecordingController::instance() {
  static std::shared_ptr<RecordingController> controller = make();
  return *controller;
}

std::shared_ptr<RecordingController> RecordingController::make() {
  return std::make_shared<RecordingController>();
}

RecordingController::RecordingController() {
  setup_state_machine();
  stop_observer_ =
      platform::core::observe(StopRecording, [this](const platform::core::Notification&) {
        invalidate_recording_timer();
        stop_recording();
      });
}

RecordingController::~RecordingController() = default;

void RecordingController::set_screencasts_controller(ScreencastsController* controller) {
  list_controller = controller;
}

ScreencastsController* RecordingController::screencasts_controller() {
  return list_controller;
}

std::shared_ptr<ScreenRecorder> RecordingController::active_screen_recorder() const {
  std::lock_guard lock(mutex_);
  return active_screen_recorder_;
}

void RecordingController::set_active_screen_recorder(std::shared_ptr<ScreenRecorder> recorder) {
  std::lock_guard lock(mutex_);
  active_screen_recorder_ = std::move(recorder);
}

std::shared_ptr<ScreenRecorder> RecordingController::retire_active_screen_recorder() {
  std::lock_guard lock(mutex_);
  auto recorder = std::move(active_screen_recorder_);
  if (recorder) retired_recorders_.push_back(recorder);
  return recorder;
}

std::shared_ptr<VideoChunksHandler> RecordingController::video_chunks_handler() const {
  std::lock_guard lock(mutex_);
  return video_chunks_handler_;
}

bool RecordingController::is_recording() const {
  auto recorder = active_screen_recorder();
  return recorder && recorder->is_recording();
}

void RecordingController::start_recording() {
  event("starting");
  platform::core::post(StartRecording);
  {
    auto activity =
        platform::core::ProcessActivities::shared().begin_activity("Recording screencast");
    std::lock_guard lock(mutex_);
    recording_activity_ = std::move(activity);
  }
  std::weak_ptr<RecordingController> weak_self = weak_from_this();
  WebAPI::instance().create_recording(
      [weak_self](bool success, std::shared_ptr<Screencast> screencast) {
        auto self = weak_self.lock();
        if (!self) return;
        if (!success || !screencast) {
          self->recording_crashed(nullptr, "The recording did not get started because " +
                                               host_name() + " didn't respond as it should");
          return;
        }
        self->start_capture(std::move(screencast));
      });
}

void RecordingController::start_capture(std::shared_ptr<Screencast> screencast) {
  auto handler = VideoChunksHandler::make(screencast, weak_from_this());
  std::vector<std::shared_ptr<ScreenRecorder>> finished_recorders;
  {
    std::lock_guard lock(mutex_);
    video_chunks_handler_ = handler;
    finished_recorders.swap(retired_recorders_);
  }
  RecordingInputs inputs;
  if (ScreenAreaSelector::has_selected_area())
    inputs.selected_area = ScreenAreaSelector::selection_area();
  auto& preference = InputPreference::instance();
  inputs.uses_audio = preference.uses_audio();
  inputs.audio_unique_id = preference.audio_preference_unique_id();

  auto recorder = ScreenRecorder::create(screencast, handler, *this, inputs);
  set_active_screen_recorder(recorder);
  recorder->start_recording([this, screencast](bool success, std::optional<std::string> error) {
    if (success) {
      recording_time_exceeded_checker();
    } else {
      recording_crashed(screencast, error.value_or(""));
    }
  });
}

void RecordingController::toggle_paused_resume() {
  auto recorder = active_screen_recorder();
  if (!recorder) return;
  if (is_paused()) {
    recorder->resume_recording();
  } else {
    recorder->pause_recording();
  }
}

void RecordingController::stop_recording() {
  event("stopping");
  std::weak_ptr<RecordingController> weak_self = weak_from_this();
  DispatchQueue::global().async([weak_self] {
    auto self = weak_self.lock();
    if (!self) return;
    auto recorder = self->active_screen_recorder();
    if (!recorder) return;
    if (recorder->recorded_duration_in_seconds() >= min_recording_time) {
      recorder->stop_recording();
      self->retire_active_screen_recorder();
    } else {
      self->recording_crashed(nullptr, std::nullopt);
    }
  });
}

void RecordingController::recording_time_exceeded_checker() {
  std::lock_guard lock(mutex_);
  limit_timer_ = platform::core::Timer::schedule(platform::core::seconds(limit_check_interval),
                                                 true, [this] { recording_time_exceeded_check(); });
}

void RecordingController::recording_time_exceeded_check() {
  auto recorder = active_screen_recorder();
  if (!recorder || !recorder->is_recording()) return;
  if (!(recorder->recorded_duration_in_seconds() > max_recording_time)) return;
  platform::core::post(StopRecording);
  show_alert("Time's up",
             "You exceeded the recording limit for one video.\nFeel free to shoot another one.");
}

void RecordingController::invalidate_recording_timer() {
  platform::core::Timer timer;
  {
    std::lock_guard lock(mutex_);
    timer = std::move(limit_timer_);
  }
  timer.invalidate();
}

void RecordingController::end_recording_activity() {
  std::shared_ptr<platform::core::ProcessActivity> activity;
  {
    std::lock_guard lock(mutex_);
    activity = recording_activity_;
  }
  if (activity) activity->end();
}

void RecordingController::cancel_ongoing_recording(std::shared_ptr<Screencast> screencast,
                                                   std::optional<std::string> message) {
  end_recording_activity();
  if (screencast) screencast->mark_crashed();
  event("stopped");
  {
    std::lock_guard lock(mutex_);
    video_chunks_handler_.reset();
  }
  auto recorder = retire_active_screen_recorder();
  if (recorder && recorder->is_recording()) recorder->cancel_recording();
  platform::core::post(ReturnToIdleView);
  if (message) {
    std::string text = *message;
    DispatchQueue::main().async([text] { show_alert("This is embarrassing...", text); });
  }
}

void RecordingController::recording_crashed(std::shared_ptr<Screencast> screencast,
                                            std::optional<std::string> message) {
  cancel_ongoing_recording(std::move(screencast), std::move(message));
  event("stopped");
  invalidate_recording_timer();
}

void RecordingController::recording_started() {
  event("started");
  platform::core::post(RecordingStarted);
}

void RecordingController::recording_paused() {
  event("paused");
}

void RecordingController::recording_resumed() {
  event("resumed");
}

void RecordingController::recording_completed(std::shared_ptr<Screencast> screencast) {
  end_recording_activity();
  invalidate_recording_timer();
  event("stopped");
  // The list has the screencast before anyone is told of it.
  if (auto* list = screencasts_controller()) list->add_screencast(screencast);
  platform::core::post(ScreencastReadyToShare, screencast);
  WebAPI::instance().recording_completed(*screencast);
  retire_active_screen_recorder();
  copy_url_to_clipboard(*screencast);
}

void RecordingController::copy_url_to_clipboard(const Screencast& screencast) {
  if (UserConfig::auto_copies_to_clipboard())
    PasteboardWriter::write(screencast.public_watch_url());
}

void RecordingController::video_chunk_encoding_crashed(VideoChunksHandler& handler) {
  chunk_failed(handler, "So sorry! Processing of your video failed. Please try to record again.");
}

void RecordingController::video_chunk_upload_failed(VideoChunksHandler& handler) {
  chunk_failed(handler, "So sorry! The connection to " + host_name() +
                            " dropped while your video was being uploaded. We're working hard to "
                            "support manual upload. Meanwhile, please check your Internet "
                            "connection and try to record again.");
}

void RecordingController::chunk_failed(VideoChunksHandler& handler, const std::string& message) {
  // A chunk of an earlier recording must not stop the one running now: its screencast is marked
  // crashed (the handler did that) and the user is told, nothing more.
  if (video_chunks_handler().get() != &handler) {
    DispatchQueue::main().async([message] { show_alert("This is embarrassing...", message); });
    return;
  }
  recording_crashed(handler.screencast(), message);
}

void RecordingController::show_alert(const std::string& message,
                                     const std::string& informative_text) {
  platform::core::AlertPresenter::shared().show_alert(message, informative_text);
}

}  // namespace quorbly
