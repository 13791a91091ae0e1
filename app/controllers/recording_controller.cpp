/*
 * Drives one screen recording through its steps: the start request, the web service's reply, the
 * capture, the stop decision and the hand-off of the finished screencast. Every failure goes
 * through cancel_ongoing_recording. State that capture and export threads also touch is kept under
 * mutex_: the active and retired recorders, the chunks handler, the recording number, the
 * cancelled flag, the activity and the limit timer. Callbacks bound with bind_weak get a weak
 * pointer from weak_factory_. Reports from the capture thread are moved to the main queue before
 * they touch the list, the notifications or the clipboard.
 */
#include "app/controllers/recording_controller.h"

#include "app/controllers/screencasts_controller.h"
#include "app/lib/done_reporter.h"
#include "app/lib/input_preference.h"
#include "app/lib/notifications.h"
#include "app/lib/screen_area_selector.h"
#include "app/models/screencast.h"
#include "platform/core/log.h"

namespace quorbly {

using platform::core::bind_weak;
using platform::core::DispatchQueue;

std::function<RecordingInputs()> RecordingController::inputs_chosen_in(
    const InputPreference& preference) {
  // The preference is captured by reference and read at each call, so it must outlive the returned
  // function, and a capture gets the choice as it stands when start_capture calls it.
  return [&preference] {
    RecordingInputs inputs;
    if (ScreenAreaSelector::has_selected_area(preference.defaults()))
      inputs.selected_area = ScreenAreaSelector::selection_area(preference.defaults());
    inputs.uses_audio = preference.uses_audio();
    inputs.audio_unique_id = preference.audio_preference_unique_id();
    return inputs;
  };
}

RecordingController::RecordingController(Collaborators collaborators)
    : collaborators_(std::move(collaborators)) {
  setup_state_machine();
  // Any StopRecording post, including the one from the time-limit check, stops the limit timer and
  // then the recording.
  stop_observer_ = platform::core::observe(
      StopRecording, bind_weak(weak_factory_.get_weak_ptr(),
                               [](RecordingController& self, const platform::core::Notification&) {
                                 self.invalidate_recording_timer();
                                 self.stop_recording();
                               }));
}

RecordingController::~RecordingController() = default;

ScreencastsController* RecordingController::list() const {
  return collaborators_.screencasts_controller;
}

RecordingClient& RecordingController::web_service() const {
  return *collaborators_.web_service;
}

std::string RecordingController::host_name() const {
  return web_service().production_hostname();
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
  // The member is left empty. The recorder stays in retired_recorders_ until the next
  // start_capture takes the list out.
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
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  event("starting");
  // This moves InterfaceState from choose_input to starting_recording.
  platform::core::post(StartRecording);
  auto activity = collaborators_.activities->begin_activity("Recording screencast");
  std::uint64_t recording;
  {
    std::lock_guard lock(mutex_);
    // Tags this start. For example, a start numbered 1 that is cancelled, followed by a new start
    // numbered 2, leaves a late reply for 1 failing the check in screencast_created.
    recording = ++recording_number_;
    recording_cancelled_ = false;
    recording_activity_ = std::move(activity);
    // The previous recording is over: from now on its chunks' failures are its own.
    video_chunks_handler_.reset();
  }
  web_service().create_recording(bind_weak(
      weak_factory_.get_weak_ptr(),
      [recording](RecordingController& self, bool success, std::shared_ptr<Screencast> screencast) {
        self.screencast_created(recording, success, std::move(screencast));
      }));
}

void RecordingController::screencast_created(std::uint64_t recording, bool success,
                                             std::shared_ptr<Screencast> screencast) {
  {
    std::lock_guard lock(mutex_);
    // Cancelled (or started again) while the web service was asked: nothing is left to start.
    if (recording != recording_number_ || recording_cancelled_) return;
  }
  if (!success || !screencast) {
    // No screencast is passed, so nothing is marked crashed. The alert names the service's
    // production host.
    recording_crashed(nullptr, "The recording did not get started because " + host_name() +
                                   " didn't respond as it should");
    return;
  }
  start_capture(std::move(screencast));
}

void RecordingController::start_capture(std::shared_ptr<Screencast> screencast) {
  // The journal gets an empty user id when no user_id function was given.
  auto journal = RecordingJournal::begin(
      screencast->id(), collaborators_.user_id ? collaborators_.user_id() : std::string());
  auto handler = VideoChunksHandler::make(screencast, weak_factory_.get_weak_ptr(),
                                          collaborators_.chunk_exporter,
                                          collaborators_.chunk_upload_client, std::move(journal));
  std::vector<std::shared_ptr<ScreenRecorder>> finished_recorders;
  {
    std::lock_guard lock(mutex_);
    video_chunks_handler_ = handler;
    // The retired recorders are released when finished_recorders leaves scope, after the lock is
    // dropped and on the main thread, never inside a recorder's own callback.
    finished_recorders.swap(retired_recorders_);
  }
  RecordingInputs inputs = collaborators_.chosen_inputs();
  auto recorder = ScreenRecorder::create(screencast, handler, *this, std::move(inputs),
                                         collaborators_.capture_backend);
  // Set before start_recording, because its answer may come before it returns. The failure road
  // retires the active recorder and the success road starts the limit timer, and both expect this
  // recorder to be the active one.
  set_active_screen_recorder(recorder);
  // Answers before it returns, or later on the main queue where the desktop asks the user first.
  recorder->start_recording(bind_weak(
      weak_factory_.get_weak_ptr(),
      [screencast](RecordingController& self, bool success, std::optional<std::string> error) {
        if (success) {
          self.recording_time_exceeded_checker();
        } else {
          self.capture_did_not_start(screencast, error.value_or(""));
        }
      }));
}

void RecordingController::capture_did_not_start(const std::shared_ptr<Screencast>& screencast,
                                                const std::string& error) {
  // Read first: recording_crashed resets video_chunks_handler_, so reading it afterwards would
  // give null.
  auto handler = video_chunks_handler();
  recording_crashed(screencast, error);
  // Nothing was recorded, so nothing is left behind: the folders and the journal go, then the
  // screencast on the service. A kill in between leaves an empty screencast there at worst.
  if (handler && handler->screencast() == screencast) handler->recording_never_started();
  const std::string id = screencast->id();
  // A failed delete is only logged; the failure road does not wait for it.
  web_service().delete_screencast(id, [id](bool success) {
    if (!success) {
      platform::core::system_log("Could not delete screencast " + id +
                                 " of a recording that did not start");
    }
  });
}

void RecordingController::toggle_paused_resume() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  auto recorder = active_screen_recorder();
  // With no active recorder there is nothing to pause or resume.
  if (!recorder) return;
  if (is_paused()) {
    recorder->resume_recording();
  } else {
    recorder->pause_recording();
  }
}

void RecordingController::stop_recording() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  event("stopping");
  auto recorder = active_screen_recorder();
  if (!recorder) return;
  auto& queue =
      collaborators_.decision_queue ? *collaborators_.decision_queue : DispatchQueue::global();
  queue.async([recorder, weak_self = weak_factory_.get_weak_ptr()] {
    // The recorded time leaves paused time out. A recording of 2.5 s is too short and is not
    // stopped; one of exactly 3.0 s is long enough.
    const bool long_enough = std::chrono::duration<double>(
                                 recorder->recorded_duration_in_seconds()) >= min_recording_time;
    if (long_enough) recorder->stop_recording();
    // The decision, taken off the main thread, is handed back to the main queue.
    DispatchQueue::main().async(
        bind_weak(weak_self, [recorder, long_enough](RecordingController& self) {
          self.stop_decided(recorder, long_enough);
        }));
  });
}

void RecordingController::stop_decided(const std::shared_ptr<ScreenRecorder>& recorder,
                                       bool long_enough) {
  // The recording may have ended in the meantime (completed, crashed or cancelled).
  if (active_screen_recorder() != recorder) return;
  if (long_enough) {
    // The completion arrives later through recording_completed, which finishes the screencast.
    retire_active_screen_recorder();
  } else {
    if (auto handler = video_chunks_handler()) handler->recording_discarded();
    // A short recording drops its chunks and is cancelled with no message, so no alert is shown.
    recording_crashed(nullptr, std::nullopt);
  }
}

void RecordingController::recording_time_exceeded_checker() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  auto timer = platform::core::Timer::schedule(
      limit_check_interval, true,
      bind_weak(weak_factory_.get_weak_ptr(), &RecordingController::recording_time_exceeded_check));
  std::lock_guard lock(mutex_);
  // Stored under the lock because invalidate_recording_timer can run from the capture thread
  // through recording_crashed.
  limit_timer_ = std::move(timer);
}

void RecordingController::recording_time_exceeded_check() {
  auto recorder = active_screen_recorder();
  if (!recorder || !recorder->is_recording()) return;
  const std::chrono::duration<double> recorded(recorder->recorded_duration_in_seconds());
  // Strictly over the limit: 2700.0 s recorded goes on, 2700.5 s stops.
  if (!(recorded > max_recording_time)) return;
  platform::core::post(StopRecording);
  // Shown at once, without the later flag.
  show_alert("Time's up",
             "You exceeded the recording limit for one video.\nFeel free to shoot another one.",
             false);
}

void RecordingController::invalidate_recording_timer() {
  platform::core::Timer timer;
  {
    std::lock_guard lock(mutex_);
    timer = std::move(limit_timer_);
  }
  // The timer is taken out under the lock and invalidated after the lock is released.
  timer.invalidate();
}

void RecordingController::end_recording_activity() {
  std::shared_ptr<platform::core::ProcessActivity> activity;
  {
    std::lock_guard lock(mutex_);
    activity = recording_activity_;
  }
  // The activity pointer is copied under the lock and ended outside it.
  if (activity) activity->end();
}

void RecordingController::cancel_ongoing_recording(std::shared_ptr<Screencast> screencast,
                                                   std::optional<std::string> message) {
  end_recording_activity();
  // A null screencast (a failed start reply or a short stop) marks nothing.
  if (screencast) screencast->mark_crashed();
  event("stopped");
  {
    std::lock_guard lock(mutex_);
    video_chunks_handler_.reset();
    // A screencast_created reply still pending for this recording will now return without starting
    // a capture.
    recording_cancelled_ = true;
  }
  auto recorder = retire_active_screen_recorder();
  // The recorder is only told to cancel if it is still capturing.
  if (recorder && recorder->is_recording()) recorder->cancel_recording();
  // The alert is queued before the return to the idle screen is told, so that what the return
  // asks (launch at login) comes after it.
  if (message) show_alert("This is embarrassing...", *message, true);
  // From a capture or export thread the notice goes out on the main thread, unwaited for.
  platform::core::on_main_queue([] { platform::core::post(ReturnToIdleView); });
}

void RecordingController::recording_crashed(std::shared_ptr<Screencast> screencast,
                                            std::optional<std::string> message) {
  cancel_ongoing_recording(std::move(screencast), std::move(message));
  event("stopped");
  // This path also stops the limit timer, which cancel_ongoing_recording alone leaves running.
  invalidate_recording_timer();
}

void RecordingController::recording_started() {
  event("started");
  // The capture thread goes on at once; the notice follows the event on the main thread.
  platform::core::on_main_queue([] { platform::core::post(RecordingStarted); });
}

void RecordingController::recording_paused() {
  event("paused");
}

void RecordingController::recording_resumed() {
  event("resumed");
}

void RecordingController::recording_completed(std::shared_ptr<Screencast> screencast) {
  // The capture thread never waits for the main thread: the list, the notices and the clipboard
  // are the main thread's, and the controller is checked there.
  platform::core::on_main_queue(
      bind_weak(weak_factory_.get_weak_ptr(),
                [screencast = std::move(screencast)](RecordingController& self) {
                  self.finish_recording(screencast);
                }));
}

void RecordingController::recording_cut_short(std::shared_ptr<Screencast> screencast,
                                              int whole_chunks, std::string message) {
  platform::core::on_main_queue(bind_weak(
      weak_factory_.get_weak_ptr(), [screencast = std::move(screencast), whole_chunks,
                                     message = std::move(message)](RecordingController& self) {
        self.finish_cut_short(screencast, whole_chunks, message);
      }));
}

void RecordingController::finish_cut_short(const std::shared_ptr<Screencast>& screencast,
                                           int whole_chunks, const std::string& message) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  // Nothing more is written: the file that failed is never handed over.
  if (auto recorder = active_screen_recorder(); recorder && recorder->is_recording()) {
    recorder->cancel_recording();
  }
  if (auto handler = video_chunks_handler(); handler && handler->screencast() == screencast) {
    handler->recording_cut_short(whole_chunks);
  }
  // The cut-short handler is set up before finish_recording reports the recording done.
  finish_recording(screencast);
  // Queued on the main queue, so it comes after the return to idle that finishing causes.
  show_alert("Your recording stopped", message, true);
}

void RecordingController::finish_recording(const std::shared_ptr<Screencast>& screencast) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  end_recording_activity();
  invalidate_recording_timer();
  event("stopped");
  // The list has the screencast before anyone is told of it.
  if (auto* screencasts = list()) screencasts->add_screencast(screencast);
  // This moves InterfaceState to share_screencast from idle, recording or stopping_recording.
  platform::core::post(ScreencastReadyToShare, screencast);
  // The handler tells the web service, again until the service has taken it.
  if (auto handler = video_chunks_handler(); handler && handler->screencast() == screencast) {
    handler->recording_done(collaborators_.web_service);
  } else {
    // When the handler is gone (reset by a cancel or a new start) or belongs to another
    // screencast, a one-off DoneReporter tells the service.
    DoneReporter::make(screencast, collaborators_.web_service, collaborators_.chunk_upload_client,
                       nullptr)
        ->report();
  }
  retire_active_screen_recorder();
  copy_url_to_clipboard(*screencast);
}

void RecordingController::copy_url_to_clipboard(const Screencast& screencast) {
  // Copying only happens when the user's setting asks for it.
  if (!collaborators_.auto_copies_to_clipboard()) return;
  collaborators_.write_to_clipboard(screencast.public_watch_url());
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
  // A chunk of an earlier recording must not stop the one starting or running now: its screencast
  // is marked crashed (the handler did that) and the user is told, nothing more.
  if (video_chunks_handler().get() != &handler) {
    show_alert("This is embarrassing...", message, true);
    return;
  }
  // A failure of the current recording cancels it and shows the message.
  recording_crashed(handler.screencast(), message);
}

void RecordingController::show_alert(const std::string& message,
                                     const std::string& informative_text, bool later) const {
  auto show = [alerts = collaborators_.alerts, message, informative_text] {
    alerts->show_alert(message, informative_text);
  };
  if (later) {
    // Queued on the main queue and not waited for; without the later flag, the alert is shown on
    // the calling thread.
    DispatchQueue::main().async(show);
  } else {
    show();
  }
}

}  // namespace quorbly
