#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/aac_encoder.h"
#include "platform/media/captured_media.h"
#include "platform/media/capture_settings.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/h264_encoder.h"
#include "platform/media/media_result.h"

namespace platform::media {

// How a movie file is encoded.
struct MovieFileOptions {
  VideoSettings video;
  int frame_rate = 30;
  std::optional<AudioFormat> audio;  // none for a movie without sound
  std::string preset = "superfast";  // fast enough for 1080p at 30 frames a second on two cores
  int threads = 0;
};

// One ".mov" file: H.264 pictures at a fixed frame rate and, when asked, AAC sound. Times are
// given in microseconds from the file's start; the file is complete after finish().
class MovieFileWriter {
 public:
  static Result<std::unique_ptr<MovieFileWriter>> open(const std::filesystem::path& file,
                                                       const MovieFileOptions& options);

 private:
  struct Token {};

 public:
  explicit MovieFileWriter(Token) {}

  // The picture takes the frame slot nearest its time; a picture that comes faster than the frame
  // rate allows is left out (and counted).
  Status write_video(const AVFrame& picture, std::int64_t time_us);
  // The first sound of the file starts at its time; the rest follows without gaps.
  Status write_audio(const AVFrame& samples, std::int64_t time_us);
  // Drains the encoders, writes the index and closes the file.
  Status finish();

  // Seconds of media written so far: the later end of the two tracks.
  double recorded_seconds() const;
  int frames_written() const { return frames_written_; }
  int frames_left_out() const { return frames_left_out_; }

 private:
  Status write_packet(AVPacket& packet, AVStream& stream, AVRational time_base);

  MovieFileOptions options_;
  OutputFormatPtr format_;
  std::unique_ptr<H264Encoder> video_encoder_;
  std::unique_ptr<AacEncoder> audio_encoder_;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  std::int64_t last_frame_index_ = -1;
  std::optional<std::int64_t> audio_start_sample_;
  int frames_written_ = 0;
  int frames_left_out_ = 0;
  bool finished_ = false;
};

}  // namespace platform::media
