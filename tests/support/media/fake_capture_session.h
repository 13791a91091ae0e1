#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/capture_session.h"

namespace quorbly::test_support {

// A capture session whose capture thread is the test: it writes no file and calls the delegate
// only when the test delivers samples or finishes files, on the test's thread. It notes every
// call made to it. For deterministic tests of what drives a capture (the screen recorder and the
// recording controller).
class FakeCaptureSession final : public platform::media::CaptureSession {
 public:
  // Configuration failures to report (the text the session gives).
  std::optional<std::string> screen_input_error;
  std::optional<std::string> audio_input_error;
  std::optional<std::string> output_error;

  // What was configured.
  std::optional<platform::media::ScreenInput> screen_input;
  std::optional<platform::media::AudioDevice> audio_input;
  std::optional<platform::media::VideoSettings> video_settings;
  // Calls made, in order: "start_running", "start_recording 1.mov", "stop_recording", ...
  std::vector<std::string> calls;

  platform::media::Status add_screen_input(const platform::media::ScreenInput& input) override;
  platform::media::Status add_audio_input(const platform::media::AudioDevice& device) override;
  platform::media::Status add_movie_file_output(
      std::weak_ptr<platform::media::FileOutputDelegate> delegate,
      const platform::media::VideoSettings& settings) override;
  std::string output_settings_description() const override { return "fake settings"; }

  void start_running() override;
  void stop_running() override;
  bool is_running() const override { return running_; }

  void start_recording(const std::filesystem::path& file) override;
  void stop_recording() override;
  void pause_recording() override;
  void resume_recording() override;
  bool is_recording() const override { return recording_; }
  bool is_paused() const override { return paused_; }
  platform::media::RecordedDuration recorded_duration() const override {
    return {file_number_, ticks_ / static_cast<double>(kTicksPerSecond)};
  }

  // The capture side, driven by the test. A sample of `seconds`: the delegate sees it first; a
  // picture starts the first file, or the next one when the delegate asked for it (the old file is
  // finished first, or `between_files` runs in between, as another thread might).
  void deliver(platform::media::MediaType type, double seconds);
  // Delivers `count` pictures of a thirtieth of a second each.
  void deliver_pictures(int count);
  // What the session does with a stop (or pause, resume) it was asked for, when the test says so.
  void process_stop();
  void process_pause();
  void process_resume();
  // The file being written fails: announced, then finished with the error.
  void fail_writing(const std::string& error);
  std::function<void()> between_files;

  bool stop_requested() const { return stop_requested_; }
  const std::filesystem::path& current_file() const { return file_; }

 private:
  std::shared_ptr<platform::media::FileOutputDelegate> delegate() const { return delegate_.lock(); }
  void finish(const std::optional<std::string>& error);

  std::weak_ptr<platform::media::FileOutputDelegate> delegate_;
  bool running_ = false;
  bool recording_ = false;
  bool paused_ = false;
  bool writing_ = false;
  // Set on the recorder's queue, polled by the test on the main thread.
  std::atomic<bool> stop_requested_ = false;
  std::filesystem::path file_;
  std::optional<std::filesystem::path> next_file_;
  int file_number_ = 0;
  // Time in thirty-thousandths of a second, so that pictures and sound blocks add up exactly.
  static constexpr std::int64_t kTicksPerSecond = 30000;
  std::int64_t ticks_ = 0;
};

}  // namespace quorbly::test_support
