#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/aac_encoder.h"
#include "platform/media/encoder_settings.h"
#include "platform/media/export_options.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/h264_encoder.h"
#include "platform/media/media_result.h"

namespace platform::media {

// What is exported: the picture's size and timing, and the form of its sound (none for a silent
// movie).
struct ExportSource {
  int width = 0;
  int height = 0;
  AVRational time_base{1, encoder_settings::kFrameRate};   // of the pictures' time stamps
  AVRational frame_rate{encoder_settings::kFrameRate, 1};  // 0 for unknown (the default is taken)
  const AVFrame* sound_format = nullptr;  // format, rate and channel layout of the sound
};

// The file an export writes: an MP4 with the picture scaled to fit the options' bounds (H.264),
// the sound as AAC, the index before the media. Both the export of a finished movie and the one
// made while a movie is being recorded write through this, so they come out alike.
class ExportWriter {
 public:
  static Result<std::unique_ptr<ExportWriter>> open(const std::filesystem::path& destination,
                                                    const ExportSource& source,
                                                    const ExportOptions& options);
  // What the options make of a picture of the source's size: it fits the bounds and is never
  // enlarged.
  static FittedSize fitted_size(int width, int height, const ExportOptions& options);

 private:
  struct Token {};

 public:
  explicit ExportWriter(Token) {}

  // `pts` in the source's time base; a picture not later than the one before is moved after it.
  Status write_picture(const AVFrame& picture, std::int64_t pts);
  // Goes on with another encoder preset from the next picture on, which starts afresh with a key
  // frame: a faster preset lets an export that fell behind catch up. Refused (and nothing changes)
  // when the preset would change the stream's parameter sets, which a file holds only once.
  Status use_preset(const std::string& preset);
  const std::string& preset() const { return h264_.preset; }
  // The sound's first sample, in samples of its rate; call before the first write_sound().
  void set_sound_start(std::int64_t sample);
  // `part` as for AacEncoder: a lead-in before the first sound, a run-out after the last.
  Status write_sound(const AVFrame& samples, SoundPart part = SoundPart::own);
  // Drains the encoders, writes the index and closes the file. The last picture lasts until
  // `picture_end` (in the source's time base; by default one frame at the frame rate after it),
  // and in any case until the sound ends: picture and sound end together.
  Status finish(std::optional<std::int64_t> picture_end = std::nullopt);

  bool has_sound() const { return audio_encoder_ != nullptr; }
  FittedSize size() const { return size_; }
  // The sound encoder's rate (its time base), for placing the first sample.
  int sound_rate() const;

 private:
  Status write(AVPacket& packet, AVStream& stream, AVRational time_base);
  // Pictures go out one behind, so that the last one's length can still be set.
  Status write_picture_packet(AVPacket& packet);
  // Where the pictures end, in the picture stream's time base.
  std::int64_t end_of_pictures(std::optional<std::int64_t> picture_end) const;

  OutputFormatPtr output_;
  H264Options h264_;
  std::unique_ptr<H264Encoder> video_encoder_;
  std::unique_ptr<AacEncoder> audio_encoder_;
  AVStream* video_out_ = nullptr;
  AVStream* audio_out_ = nullptr;
  FittedSize size_;
  AVRational source_time_base_{1, 1};
  AVRational frame_rate_{1, 1};
  PacketPtr held_picture_;  // the latest picture packet, in the stream's time base
  bool holds_picture_ = false;
  std::int64_t sound_start_ = 0;  // samples
  std::int64_t last_video_pts_ = INT64_MIN;
  bool key_frame_next_ = false;
  bool finished_ = false;
};

}  // namespace platform::media
