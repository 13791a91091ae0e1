/*
 * Records every call by name and keeps requests pending until the test plays the capture side.
 * deliver moves time forward and starts or switches files, and the process_ methods carry out
 * stops, pauses and resumes. Each reports to the delegate only while the delegate is still alive.
 */
#include "tests/support/media/fake_capture_session.h"

#include <cmath>

namespace quorbly::test_support {

using namespace platform::media;

// The call is noted before the error check, so a refused configuration still shows in calls.
Status FakeCaptureSession::add_screen_input(const ScreenInput& input) {
  calls.push_back("add_screen_input");
  if (screen_input_error) return Status::failure(*screen_input_error);
  screen_input = input;
  return Status::success();
}

Status FakeCaptureSession::add_audio_input(const AudioDevice& device) {
  calls.push_back("add_audio_input " + device.unique_id);
  if (audio_input_error) return Status::failure(*audio_input_error);
  audio_input = device;
  return Status::success();
}

Status FakeCaptureSession::add_movie_file_output(std::weak_ptr<FileOutputDelegate> delegate,
                                                 const VideoSettings& settings) {
  calls.push_back("add_movie_file_output");
  if (output_error) return Status::failure(*output_error);
  delegate_ = std::move(delegate);
  video_settings = settings;
  return Status::success();
}

void FakeCaptureSession::start_running() {
  calls.push_back("start_running");
  running_ = true;
}

void FakeCaptureSession::stop_running() {
  calls.push_back("stop_running");
  running_ = false;
}

// While a file is being written, the new one only waits in next_file_ for the next picture.
// Otherwise recording starts, but no file is open until a picture arrives.
void FakeCaptureSession::start_recording(const std::filesystem::path& file) {
  calls.push_back("start_recording " + file.filename().string());
  if (writing_) {
    next_file_ = file;
  } else {
    file_ = file;
    recording_ = true;
  }
}

// This only flags the request; process_stop does the work.
void FakeCaptureSession::stop_recording() {
  calls.push_back("stop_recording");
  stop_requested_ = true;
}

void FakeCaptureSession::pause_recording() {
  calls.push_back("pause_recording");
}

void FakeCaptureSession::resume_recording() {
  calls.push_back("resume_recording");
}

// Samples are dropped unless the session is recording and not paused. For example,
// deliver_pictures(30) adds 30 times llround(30000/30) = 1000 ticks, so recorded_duration reports
// file 1 at 1.0 s. Sound delivered before the first picture adds no ticks.
void FakeCaptureSession::deliver(MediaType type, double seconds) {
  if (!recording_ || paused_) return;
  if (auto d = delegate()) d->did_output_sample({type, 0});
  if (type == MediaType::video && !writing_) {
    writing_ = true;
    ++file_number_;
    ticks_ = 0;
    if (auto d = delegate()) d->did_start_recording(file_);
  } else if (type == MediaType::video && next_file_) {
    const std::filesystem::path next = *next_file_;
    next_file_.reset();
    // The hook runs while the old file is still open, before it is finished.
    if (between_files) between_files();
    finish(std::nullopt);
    file_ = next;
    recording_ = writing_ = true;
    ++file_number_;
    ticks_ = 0;
    if (auto d = delegate()) d->did_start_recording(file_);
  }
  if (writing_) ticks_ += std::llround(seconds * kTicksPerSecond);
}

void FakeCaptureSession::deliver_pictures(int count) {
  for (int n = 0; n < count; ++n)
    deliver(MediaType::video, 1.0 / 30);
}

void FakeCaptureSession::process_stop() {
  if (!recording_) return;
  stop_requested_ = false;
  next_file_.reset();
  // A stop before any picture finishes with an error instead of a file.
  finish(writing_ ? std::nullopt : std::optional<std::string>("Nothing was captured"));
}

void FakeCaptureSession::process_pause() {
  paused_ = true;
  if (auto d = delegate()) d->did_pause_recording(file_);
}

void FakeCaptureSession::process_resume() {
  paused_ = false;
  if (auto d = delegate()) d->did_resume_recording(file_);
}

void FakeCaptureSession::fail_writing(const std::string& error) {
  if (auto d = delegate()) d->will_finish_recording(file_, error);
  finish(error);
}

void FakeCaptureSession::finish(const std::optional<std::string>& error) {
  writing_ = false;
  recording_ = false;
  if (auto d = delegate()) d->did_finish_recording(file_, error);
}

}  // namespace quorbly::test_support
