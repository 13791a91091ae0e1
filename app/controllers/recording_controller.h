#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/api/recording_client.h"
#include "app/controllers/video_chunks_handler.h"
#include "app/lib/chunk_exporter.h"
#include "app/lib/chunk_upload_client.h"
#include "app/lib/recording_inputs.h"
#include "app/lib/screen_recorder.h"
#include "app/lib/screen_recorder_delegate.h"
#include "app/models/recording_state_machine.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "platform/core/process_activity.h"
#include "platform/core/sequence_checker.h"
#include "platform/core/timer.h"
#include "platform/core/weak_ptr.h"
#include "platform/media/capture_backend.h"

namespace quorbly {

class Screencast;
class InputPreference;
class ScreencastsController;

// Runs one recording at a time, from the start button to the moment the last chunk file is
// written, and owns every way a recording can end: a normal stop, a stop shorter than 3 seconds
// (silently cancelled), the 2700-second limit, and the failure roads.
//
// A reply or report that belongs to an earlier recording never acts on the current one: a start
// whose recording was cancelled before the web service answered starts no capture, and a failed
// chunk of a recording that is no longer the current one is only reported to the user.
class RecordingController : public RecordingStateMachine,
                            public ScreenRecorderDelegate,
                            public ChunkPipelineEvents {
 public:
  // Compared with the recorded time, which leaves paused time out.
  static constexpr std::chrono::duration<double> max_recording_time{2700.0};
  static constexpr std::chrono::duration<double> min_recording_time{3.0};
  static constexpr std::chrono::milliseconds limit_check_interval{800};

  // What the controller works with. The web service, the inputs, the chunk exporter and upload
  // client are needed; each platform service left empty is the installed one, looked up when it
  // is needed.
  struct Collaborators {
    std::shared_ptr<RecordingClient> web_service;
    // What the user chose to record (see inputs_chosen_in).
    std::function<RecordingInputs()> chosen_inputs;
    // The setting (UserConfig) and the clipboard (PasteboardWriter) of the watch link.
    std::function<bool()> auto_copies_to_clipboard;
    std::function<void(const std::string&)> write_to_clipboard;
    // Required, as the two above.
    std::shared_ptr<platform::core::AlertPresenter> alerts;
    std::shared_ptr<platform::core::ProcessActivities> activities;
    std::shared_ptr<platform::media::CaptureBackend> capture_backend;
    std::shared_ptr<ChunkExporter> chunk_exporter;
    std::shared_ptr<ChunkUploadClient> chunk_upload_client;
    // The signed-in user's id, written in each recording's journal so that only that user's
    // unfinished recordings are taken up again after a crash; none: no user is named.
    std::function<std::string()> user_id;
    // Where finished recordings are listed; none: they are not listed.
    ScreencastsController* screencasts_controller = nullptr;
    // Where the stop decision runs (the global concurrent queue).
    platform::core::DispatchQueue* decision_queue = nullptr;
  };

  // Made on the main thread.
  explicit RecordingController(Collaborators collaborators);
  ~RecordingController() override;
  RecordingController(const RecordingController&) = delete;
  RecordingController& operator=(const RecordingController&) = delete;

  // What the user chose in the application: the selected area (ScreenAreaSelector) and the
  // microphone of `preference`.
  static std::function<RecordingInputs()> inputs_chosen_in(const InputPreference& preference);

  bool is_recording() const;
  void start_recording();
  void toggle_paused_resume();
  void stop_recording();
  void cancel_ongoing_recording(std::shared_ptr<Screencast> screencast,
                                std::optional<std::string> message = std::nullopt);
  void recording_time_exceeded_checker();
  void recording_time_exceeded_check();
  void invalidate_recording_timer();
  void copy_url_to_clipboard(const Screencast& screencast);

  std::shared_ptr<ScreenRecorder> active_screen_recorder() const;
  std::shared_ptr<VideoChunksHandler> video_chunks_handler() const;

  // ScreenRecorderDelegate (capture thread)
  void recording_started() override;
  void recording_paused() override;
  void recording_resumed() override;
  void recording_completed(std::shared_ptr<Screencast> screencast) override;
  void recording_crashed(std::shared_ptr<Screencast> screencast,
                         std::optional<std::string> message) override;
  void recording_cut_short(std::shared_ptr<Screencast> screencast, int whole_chunks,
                           std::string message) override;

  // ChunkPipelineEvents (main thread)
  void video_chunk_encoding_crashed(VideoChunksHandler& handler) override;
  void video_chunk_upload_failed(VideoChunksHandler& handler) override;

 private:
  // Main thread: the web service's answer to the start of recording number `recording`.
  void screencast_created(std::uint64_t recording, bool success,
                          std::shared_ptr<Screencast> screencast);
  void start_capture(std::shared_ptr<Screencast> screencast);
  // The failure road of a capture that could not start, leaving nothing behind.
  void capture_did_not_start(const std::shared_ptr<Screencast>& screencast,
                             const std::string& error);
  // Main thread: the stop decision for `recorder` was taken on the decision queue.
  void stop_decided(const std::shared_ptr<ScreenRecorder>& recorder, bool long_enough);
  // Main thread: the capture wrote the recording's last file.
  void finish_recording(const std::shared_ptr<Screencast>& screencast);
  // Main thread: writing failed after whole chunks; they end the recording, and the user is told.
  void finish_cut_short(const std::shared_ptr<Screencast>& screencast, int whole_chunks,
                        const std::string& message);
  void chunk_failed(VideoChunksHandler& handler, const std::string& message);
  void end_recording_activity();
  void set_active_screen_recorder(std::shared_ptr<ScreenRecorder> recorder);
  // Lets go of the active recorder. It is kept until the next recording starts, since its capture
  // thread may still be finishing its last file, and a capture must never be torn down from
  // inside its own callbacks.
  std::shared_ptr<ScreenRecorder> retire_active_screen_recorder();

  RecordingClient& web_service() const;
  std::string host_name() const;
  ScreencastsController* list() const;
  // Shows the alert on the main queue, later (without waiting) when `later`.
  void show_alert(const std::string& message, const std::string& informative_text,
                  bool later) const;

  const Collaborators collaborators_;
  mutable std::mutex mutex_;  // the attributes below are touched from the threads of the roads
  // Counts the starts; the current recording is the latest one until it is cancelled.
  std::uint64_t recording_number_ = 0;
  bool recording_cancelled_ = false;
  std::shared_ptr<ScreenRecorder> active_screen_recorder_;
  std::vector<std::shared_ptr<ScreenRecorder>> retired_recorders_;
  std::shared_ptr<VideoChunksHandler> video_chunks_handler_;
  std::shared_ptr<platform::core::ProcessActivity> recording_activity_;
  platform::core::Timer limit_timer_;
  platform::core::NotificationObserver stop_observer_;
  platform::core::SequenceChecker sequence_checker_;
  platform::core::WeakPtrFactory<RecordingController> weak_factory_{this};
};

}  // namespace quorbly
