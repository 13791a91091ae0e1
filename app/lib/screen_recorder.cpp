#include "app/lib/screen_recorder.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/lib/config.h"
#include "app/lib/notifications.h"
#include "app/models/screencast.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/private_files.h"
#include "platform/media/capture_area.h"
#include "platform/media/capture_source.h"

namespace quorbly {

namespace media = platform::media;
using platform::core::system_log;
using platform::core::trace;

namespace {

const char* const kStartFailed = "The screen recording failed to start. Please try again.";
// Followed by what the desktop said, such as the user not allowing the screen to be shared.
const char* const kStartFailedBecause = "The screen recording failed to start. ";

std::string microphone_failure(const std::string& name) {
  return "Failed to configure audio input for device with name '" + name +
         "'. Try another input device or email " + Config::settings().support_email +
         " if the problem persists.";
}

std::string cut_short_failure(const std::string& error) {
  if (error == media::kScreenSharingStopped) {
    return "Your recording stopped because the desktop stopped sharing the screen. What was "
           "recorded before that is kept and can be shared.";
  }
  if (error.rfind(media::kScreenUnreadable, 0) == 0) {
    return "Your recording stopped: " + error +
           ". What was recorded before that is kept and can be shared.";
  }
  return "Your recording stopped because it could not be written to disk (" + error +
         "). What was recorded before that is kept and can be shared.";
}

std::string crash_failure(const std::string& error) {
  if (error == media::kScreenSharingStopped) {
    return "Your recording stopped because the desktop stopped sharing the screen. Try recording "
           "a new one.";
  }
  return "An unexpected error occured while recording your video to file. Try recording a new "
         "one.\nDid this happen before? Email " +
         Config::settings().support_email;
}

// The chunk number of a chunk file: its name without ".mov", read as a whole number.
int chunk_number_of(const std::filesystem::path& file) {
  try {
    return std::stoi(file.stem().string());
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

std::shared_ptr<ScreenRecorder> ScreenRecorder::create(
    std::shared_ptr<Screencast> screencast, std::shared_ptr<VideoChunkReceiver> chunks_handler,
    ScreenRecorderDelegate& delegate, RecordingInputs inputs,
    std::shared_ptr<media::CaptureBackend> backend) {
  return std::make_shared<ScreenRecorder>(Token{}, std::move(screencast), std::move(chunks_handler),
                                          delegate, std::move(inputs), std::move(backend));
}

ScreenRecorder::ScreenRecorder(Token, std::shared_ptr<Screencast> screencast,
                               std::shared_ptr<VideoChunkReceiver> chunks_handler,
                               ScreenRecorderDelegate& delegate, RecordingInputs inputs,
                               std::shared_ptr<media::CaptureBackend> backend)
    : screencast_(std::move(screencast)),
      video_chunks_handler_(std::move(chunks_handler)),
      delegate_(delegate),
      inputs_(std::move(inputs)),
      backend_(std::move(backend)) {
  file_url_ = file_for_chunk(1);
  // A folder that cannot be made shows up as a write error once recording starts.
  if (screencast_ && !screencast_->id().empty()) {
    platform::core::make_private_folder(screencast_->local_folder());
    platform::core::make_private_folder(screencast_->chunks_folder());
  }
}

ScreenRecorder::~ScreenRecorder() = default;

std::filesystem::path ScreenRecorder::file_for_chunk(int number) const {
  const std::string folder = screencast_ ? screencast_->chunks_folder() : "";
  return folder + std::to_string(number) + ".mov";
}

media::VideoSettings ScreenRecorder::video_settings_for(const platform::core::Rect& frame) {
  const double width = frame.width * capture_scale_factor;
  const double height = frame.height * capture_scale_factor;
  return {"H264", static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)),
          std::llround(width * height * bit_rate_factor), max_key_frame_interval};
}

void ScreenRecorder::start_recording(const StartCallback& callback) {
  std::shared_ptr<media::CaptureSession> session = backend_->make_session();
  {
    std::lock_guard lock(mutex_);
    session_ = session;
  }
  if (auto failure = configure(*session)) {
    callback(false, *failure);
    return;
  }
  // On a Wayland desktop the user is asked first, and the answer comes later on the main queue.
  // A std::weak_ptr: the recorder is shared with the capture thread, not bound to the main one.
  std::weak_ptr<ScreenRecorder> weak_self = weak_from_this();
  session->prepare_inputs([weak_self, callback](media::Status status) {
    if (auto self = weak_self.lock()) self->inputs_prepared(status, callback);
  });
}

void ScreenRecorder::inputs_prepared(const media::Status& status, const StartCallback& callback) {
  std::shared_ptr<media::CaptureSession> session;
  std::filesystem::path first;
  {
    std::lock_guard lock(mutex_);
    // Stopped or cancelled while the desktop was asking: the controller has moved on.
    if (stop_flag_ || cancel_flag_) return;
    session = session_;
    first = file_url_;
  }
  if (!status) {
    system_log(status.error);
    callback(false, std::string(kStartFailedBecause) + status.error);
    return;
  }
  trace("Session configured with inputs and outputs. Attempting to start recording now.");
  session->start_running();
  session->start_recording(first);
  callback(true, std::nullopt);
}

std::optional<std::string> ScreenRecorder::configure(media::CaptureSession& session) {
  // The screen: the selected area, or the whole main screen. An area that reaches past the
  // screen is cut to the part on it; one with too little on it cannot be recorded.
  auto screen = backend_->main_screen();
  if (!screen) {
    system_log(screen.error);
    return kStartFailed;
  }
  std::optional<platform::core::Rect> frame = screen->frame();
  if (inputs_.selected_area) {
    frame = media::CaptureArea::clamp_to_screen(*inputs_.selected_area, *screen);
  }
  if (!frame) return kStartFailed;
  if (media::Status status = session.add_screen_input({*frame, true, 30}); !status) {
    system_log(status.error);
    return kStartFailed;
  }

  if (inputs_.uses_audio) {
    if (auto failure = add_microphone(session)) return failure;
  }

  const media::VideoSettings settings = video_settings_for(*frame);
  // The file output calls back on the capture thread, where the next chunk's file must start at
  // that very sample, so it holds the recorder through a std::weak_ptr it can lock there: a
  // WeakPtr would need a hop to the main queue first.
  if (media::Status status = session.add_movie_file_output(weak_from_this(), settings); !status) {
    system_log(status.error);
    return kStartFailed;
  }
  trace("Configured compression settings");
  trace(session.output_settings_description());
  return std::nullopt;
}

std::optional<std::string> ScreenRecorder::add_microphone(media::CaptureSession& session) {
  const std::optional<media::AudioDevice> device =
      inputs_.audio_unique_id ? backend_->audio_device_with_unique_id(*inputs_.audio_unique_id)
                              : backend_->default_audio_device();
  if (!device && !inputs_.audio_unique_id) {
    // Nothing chosen and no microphone at all: the input screen shows "No audio", so the
    // recording goes on without sound instead of failing.
    trace("No microphone: recording without sound");
    return std::nullopt;
  }
  if (!device) return microphone_failure("");
  if (media::Status status = session.add_audio_input(*device); !status) {
    system_log(status.error);
    return microphone_failure(device->localized_name);
  }
  trace("Added microphone input: " + device->localized_name);
  return std::nullopt;
}

void ScreenRecorder::stop_recording() {
  trace("Stopping recording..");
  std::shared_ptr<media::CaptureSession> session;
  {
    std::lock_guard lock(mutex_);
    stop_flag_ = true;
    if (!last_chunk_number_) last_chunk_number_ = chunk_number_;
    session = session_;
    // The final chunk and the completion are still to come, while the controller lets go of
    // the recorder right after asking for the stop.
    if (session_ && session_->is_recording()) keep_alive_ = shared_from_this();
  }
  if (session) session->stop_recording();
}

void ScreenRecorder::cancel_recording() {
  trace("Cancelling recording..");
  std::shared_ptr<media::CaptureSession> session;
  {
    std::lock_guard lock(mutex_);
    cancel_flag_ = true;
    stop_flag_ = true;
    if (!last_chunk_number_) last_chunk_number_ = chunk_number_;
    session = session_;
  }
  if (!session) return;
  if (session->is_recording()) {
    session->stop_recording();
  } else {
    // Nothing is being written (a write error ended it): no file will finish to stop the session.
    session->stop_running();
    release();
  }
}

void ScreenRecorder::release() {
  std::shared_ptr<ScreenRecorder> self;
  {
    std::lock_guard lock(mutex_);
    self = std::move(keep_alive_);
  }
  // `self` goes at the end of this call; whoever called still holds the recorder meanwhile.
}

void ScreenRecorder::pause_recording() {
  if (auto s = session()) s->pause_recording();
}

void ScreenRecorder::resume_recording() {
  if (auto s = session()) s->resume_recording();
}

bool ScreenRecorder::is_recording() const {
  auto s = session();
  return s && s->is_recording();
}

double ScreenRecorder::recorded_duration_for_this_chunk() const {
  auto s = session();
  return s ? s->recorded_duration().seconds : 0.0;
}

double ScreenRecorder::recorded_duration_in_seconds() const {
  auto s = session();
  return s ? recorded_seconds(s->recorded_duration()) : 0.0;
}

double ScreenRecorder::recorded_seconds(const media::RecordedDuration& recorded) {
  // The file number and its seconds are read together, so a rotation never shows the new number
  // with the old file's seconds, nor the other way round.
  if (recorded.file_number <= 1 && recorded.seconds <= 0.0) return 0.0;
  return recorded.seconds + (recorded.file_number - 1) * rotates_every_seconds;
}

void ScreenRecorder::did_output_sample(const media::CaptureSample& sample) {
  // Files change at pictures, so that each one starts with a key frame.
  if (sample.type != media::MediaType::video) return;
  std::shared_ptr<media::CaptureSession> session;
  std::filesystem::path next;
  {
    std::lock_guard lock(mutex_);
    // Once stop or cancel is asked, the file being written is the last one.
    if (!session_ || stop_flag_) return;
    const media::RecordedDuration recorded = session_->recorded_duration();
    if (recorded.file_number != chunk_number_ || recorded.seconds < rotates_every_seconds) return;
    ++chunk_number_;
    file_url_ = file_for_chunk(chunk_number_);
    next = file_url_;
    session = session_;
  }
  session->start_recording(next);
}

void ScreenRecorder::did_start_recording(const std::filesystem::path& file) {
  trace("Started recording to " + file.string());
  if (chunk_number_of(file) == 1) {
    system_log("Recording started");
    delegate_.recording_started();
  }
}

void ScreenRecorder::will_finish_recording(const std::filesystem::path& file,
                                           const std::string& error) {
  system_log("Will finish recording because of error " + error);
  report_crash(file, error);
}

void ScreenRecorder::report_crash(const std::filesystem::path& file, const std::string& error) {
  int whole_chunks;
  {
    std::lock_guard lock(mutex_);
    if (crash_reported_ || cancel_flag_) return;
    crash_reported_ = true;
    whole_chunks = chunks_handed_over_;
    cut_short_ = whole_chunks > 0;
  }
  if (whole_chunks == 0) {
    delegate_.recording_crashed(screencast_, crash_failure(error));
    return;
  }
  // The file is closed by now: what it holds up to its last whole fragment is kept, as after a
  // kill, and ends the recording.
  auto cut = std::make_shared<VideoChunk>(
      Attributes{{"screencast_id", screencast_ ? screencast_->id() : std::string()},
                 {"uncompressed_file_path", file.string()},
                 {"chunk_number", chunk_number_of(file)},
                 {"final_chunk", true}});
  const bool kept = chunk_number_of(file) == whole_chunks + 1 && video_chunks_handler_ &&
                    video_chunks_handler_->take_cut_chunk(cut);
  if (kept) {
    std::lock_guard lock(mutex_);
    kept_cut_file_ = file;
    ++chunks_handed_over_;
  }
  if (screencast_) {
    screencast_->set_duration(kept ? std::floor(recorded_duration_in_seconds())
                                   : whole_chunks * rotates_every_seconds);
  }
  delegate_.recording_cut_short(screencast_, kept ? whole_chunks + 1 : whole_chunks,
                                cut_short_failure(error));
}

void ScreenRecorder::did_finish_recording(const std::filesystem::path& file,
                                          const std::optional<std::string>& error) {
  const int number = chunk_number_of(file);
  std::shared_ptr<VideoChunk> chunk;
  bool write_error = false;
  bool last = false;
  bool cancelled = false;
  {
    std::lock_guard lock(mutex_);
    if (!cancel_flag_) {
      if (error) {
        system_log("Failed to write to file " + file.string() + " - " + *error);
        // The file is dropped and the recording ends here.
        stop_flag_ = true;
        write_error = true;
      } else {
        const bool final_chunk = stop_flag_ && last_chunk_number_ == number;
        chunk = std::make_shared<VideoChunk>(
            Attributes{{"screencast_id", screencast_ ? screencast_->id() : std::string()},
                       {"uncompressed_file_path", file.string()},
                       {"chunk_number", number},
                       {"final_chunk", final_chunk}});
      }
    }
    // Only the file current when stop or cancel was asked ends the recording, or a file that
    // failed (nothing is written after a failure); an earlier file finishing late is an ordinary
    // chunk.
    last = error.has_value() || (stop_flag_ && last_chunk_number_ == number);
  }
  // A write error reaches the user once, also when it was not announced before the file ended.
  if (write_error) report_crash(file, error.value_or(""));
  if (error && !is_kept_cut_file(file)) {
    // A file that failed and cannot be kept is never handed over, and on a full disk the space it
    // holds is what the whole chunks before it need to be exported: it goes at once.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  bool cut_short;
  {
    std::lock_guard lock(mutex_);
    if (write_error) cancel_flag_ = true;
    cancelled = cancel_flag_;
    cut_short = cut_short_;
    if (chunk) ++chunks_handed_over_;
  }
  if (chunk && video_chunks_handler_) video_chunks_handler_->new_chunk(chunk);
  if (!last) return;

  system_log("Recording stopped");
  // A recording cut short is ended by the controller, with the duration of its whole chunks.
  if (!cut_short) {
    if (screencast_) screencast_->set_duration(std::floor(recorded_duration_in_seconds()));
    if (cancelled) {
      platform::core::post(ReturnToIdleView);
    } else {
      delegate_.recording_completed(screencast_);
    }
  }
  if (auto s = session(); s && s->is_running()) s->stop_running();
  release();
}

bool ScreenRecorder::is_kept_cut_file(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  return kept_cut_file_ && *kept_cut_file_ == file;
}

void ScreenRecorder::did_pause_recording(const std::filesystem::path&) {
  delegate_.recording_paused();
}

void ScreenRecorder::did_resume_recording(const std::filesystem::path&) {
  delegate_.recording_resumed();
}

std::optional<std::filesystem::path> ScreenRecorder::live_export_destination(
    const std::filesystem::path& file) {
  if (!screencast_) return std::nullopt;
  const std::string folder = screencast_->compressed_chunks_folder();
  // Made here as the compressor makes it; any failure is ignored (the export then gives up and
  // the chunk is exported afterwards).
  platform::core::make_private_folder(folder);
  return folder + std::to_string(chunk_number_of(file)) + ".mp4";
}

std::shared_ptr<media::CaptureSession> ScreenRecorder::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

}  // namespace quorbly
