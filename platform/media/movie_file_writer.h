#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/aac_encoder.h"
#include "platform/media/capture_settings.h"
#include "platform/media/captured_media.h"
#include "platform/media/encoder_settings.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/h264_encoder.h"
#include "platform/media/media_result.h"

namespace platform::media {

// How a movie file is encoded.
struct MovieFileOptions {
  VideoSettings video;
  int frame_rate = encoder_settings::kFrameRate;
  std::optional<AudioFormat> audio;  // none for a movie without sound
  std::string preset = encoder_settings::kRecordingPreset;
  int threads = 0;
};

// One ".mov" file: H.264 pictures at a fixed frame rate and, when asked, AAC sound that starts at
// the file's time zero. The file is complete after finish(); until then, and when the process dies
// before it, the file reads back as far as its last whole fragment (at most half a second before
// the last sample written).
//
// The picture encoder is made once for a recording and carries on from file to file: making one
// takes long enough to lose pictures, so a file only asks its first picture to be a key frame.
class MovieFileWriter {
 public:
  // The encoder for the options' pictures: no look-ahead and no reordering, so every picture
  // leaves it as it comes and only a frame or two is ever held.
  static Result<std::unique_ptr<H264Encoder>> make_video_encoder(const MovieFileOptions& options);

  // `video` was made by make_video_encoder() with the same options; its next picture number
  // (time stamp in frames) is `first_pts`.
  static Result<std::unique_ptr<MovieFileWriter>> open(const std::filesystem::path& file,
                                                       const MovieFileOptions& options,
                                                       H264Encoder& video, std::int64_t first_pts);

 private:
  struct Token {};

 public:
  explicit MovieFileWriter(Token) {}

  // The picture of frame slot `index` (from 0 at the file's start; each later than the one before).
  // The file's first picture is a key frame.
  Status write_video(const AVFrame& picture, std::int64_t index);
  // The file's sound, from its time zero on, without gaps; the sound just before and after it too,
  // when the file starts or ends at a seam (not heard, see AacEncoder).
  Status write_audio(const AVFrame& samples, SoundPart part = SoundPart::own);
  // Drains the sound encoder, writes the index and closes the file.
  Status finish();
  // The picture number the next file goes on with.
  std::int64_t next_pts() const { return first_pts_ + last_frame_index_ + 1; }

  // Seconds of media written so far: the later end of the two tracks.
  double recorded_seconds() const;
  int frames_written() const { return frames_written_; }

 private:
  Status write_packet(AVPacket& packet, AVStream& stream, AVRational time_base);

  MovieFileOptions options_;
  OutputFormatPtr format_;
  H264Encoder* video_encoder_ = nullptr;
  std::int64_t first_pts_ = 0;
  std::unique_ptr<AacEncoder> audio_encoder_;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  std::int64_t last_frame_index_ = -1;
  int frames_written_ = 0;
  bool finished_ = false;
};

}  // namespace platform::media
