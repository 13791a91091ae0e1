#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/media/aac_encoder.h"
#include "platform/media/captured_media.h"
#include "platform/media/encoder_settings.h"
#include "platform/media/export_options.h"
#include "platform/media/ffmpeg_handles.h"

namespace platform::media {

// How far a live export may fall behind the capture, and when it hurries.
struct LiveExportLimits {
  // The queue's bound: the pictures waiting, counted in seconds of the recording, and what they
  // and the sound waiting with them take in memory (80 MiB: 2 s of 720p pictures). An export that
  // would pass either gives up: it cannot catch up any more. Giving up costs a whole export after
  // the chunk, so the queue rides out a busy moment; it takes memory only while the export lags.
  double max_lag_seconds = 4.0;
  std::size_t max_bytes = std::size_t{80} << 20;
  // From this lag on the export encodes with the catch-up preset, and back with its own once the
  // lag is down to `caught_up_seconds`.
  double hurry_lag_seconds = 0.5;
  double caught_up_seconds = 0.1;
  // Runs on the export's thread before each picture; empty in the application (tests use it to
  // hold the export back).
  std::function<void()> before_picture;
};

// The export of a movie file made while the file is being recorded: the capture hands it every
// picture and sound it writes, and a thread of its own, as batch work, encodes them as
// MovieExporter would export the finished file. The capture never waits for it: each picture is
// scaled to the export's size as it is handed over (a fraction of the captured bytes) and queued.
// An export that falls behind encodes with a faster preset until it has caught up, and gives up,
// leaving nothing behind, only when its queue reaches the limits. The result appears at the
// destination only when it is complete.
class LiveExport {
 public:
  struct Picture {
    int width = 0;  // as the recorded file's encoder takes them
    int height = 0;
    int frame_rate = encoder_settings::kFrameRate;
  };

  // `catch_ups`, when given, counts the times the export took the catch-up preset.
  static std::unique_ptr<LiveExport> start(const std::filesystem::path& destination,
                                           const Picture& picture,
                                           const std::optional<AudioFormat>& sound,
                                           const ExportOptions& options, LiveExportLimits limits,
                                           std::shared_ptr<std::atomic<int>> catch_ups = nullptr);

  // Gives up unless finished, and waits for the thread.
  ~LiveExport();
  LiveExport(const LiveExport&) = delete;
  LiveExport& operator=(const LiveExport&) = delete;

  // The picture of the recorded file's frame slot `index`, in I420 at the picture's size (as the
  // recorded file's encoder took it). False once the export has given up.
  bool take_picture(const AVFrame& picture, std::int64_t index);
  // The recorded file's sound, from its time zero on (or the sound around it, as `part` says).
  // False once the export has given up.
  bool take_sound(const AVFrame& samples, SoundPart part = SoundPart::own);
  // Nothing more comes: the export finishes what it has and moves the file into place.
  void finish();
  // Stops and removes what was written; the log says `why`.
  void abandon(const std::string& why);
  // The thread has nothing left to do.
  bool is_done() const;

  // Waits until no live export writes `destination` any more: it is in place or given up.
  static void wait_until_settled(const std::filesystem::path& destination);
  // Where a live export of `destination` writes until it is complete.
  static std::filesystem::path temporary_for(const std::filesystem::path& destination);

  struct State;

 private:
  struct Token {};

 public:
  LiveExport(Token, std::shared_ptr<State> state);

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace platform::media
