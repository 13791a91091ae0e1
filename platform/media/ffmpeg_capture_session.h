#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/media/capture_session.h"
#include "platform/media/capture_source_factory.h"
#include "platform/media/encoder_settings.h"
#include "platform/media/live_export.h"
#include "platform/media/movie_file_writer.h"

namespace platform::media {

// A capture session that encodes with FFmpeg. The sources (the X11 screen and a PulseAudio
// microphone, or a test's synthetic ones) come from the factory and deliver on their own threads;
// one capture thread puts their samples and the output's commands into time order, encodes, writes
// the files and calls the delegate.
class FfmpegCaptureSession final : public CaptureSession {
 public:
  struct Options {
    std::string preset = encoder_settings::kRecordingPreset;
    int encoder_threads = 0;
    // Pictures waiting to be encoded at most; a picture beyond that is dropped (and counted).
    int max_queued_pictures = 8;
    // How far the export made while a file is recorded may fall behind before it gives up.
    LiveExportLimits live_export;
  };

  explicit FfmpegCaptureSession(std::shared_ptr<CaptureSourceFactory> factory);
  FfmpegCaptureSession(std::shared_ptr<CaptureSourceFactory> factory, Options options);
  ~FfmpegCaptureSession() override;
  FfmpegCaptureSession(const FfmpegCaptureSession&) = delete;
  FfmpegCaptureSession& operator=(const FfmpegCaptureSession&) = delete;

  Status add_screen_input(const ScreenInput& input) override;
  Status add_audio_input(const AudioDevice& device) override;
  Status add_movie_file_output(std::weak_ptr<FileOutputDelegate> delegate,
                               const VideoSettings& settings) override;
  std::string output_settings_description() const override;

  void prepare_inputs(std::function<void(Status)> done) override;
  void start_running() override;
  void stop_running() override;
  bool is_running() const override;

  void start_recording(const std::filesystem::path& file) override;
  void stop_recording() override;
  void pause_recording() override;
  void resume_recording() override;
  bool is_recording() const override;
  bool is_paused() const override;
  RecordedDuration recorded_duration() const override;

  // Pictures written into files, left out by the output (faster than the frame rate) and dropped
  // because the encoder fell behind.
  struct Statistics {
    int frames_written = 0;
    int frames_left_out = 0;
    int frames_dropped = 0;
    // Files exported while they were recorded, and those exports that gave up.
    int live_exports_started = 0;
    int live_exports_given_up = 0;
    // Times a live export fell behind and hurried to catch up.
    int live_export_catch_ups = 0;
  };
  Statistics statistics() const;

 private:
  class Engine;

  std::shared_ptr<CaptureSourceFactory> factory_;
  Options options_;
  std::shared_ptr<Engine> engine_;

  mutable std::mutex config_mutex_;
  bool running_ = false;
  int frame_rate_ = 30;
  std::optional<MovieFileOptions> settings_;
  // Declared after the engine they deliver to, so they stop first.
  std::unique_ptr<CaptureSource> screen_source_;
  std::unique_ptr<CaptureSource> audio_source_;
  std::thread capture_thread_;
};

}  // namespace platform::media
