#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"

namespace platform::media {

// Decodes the sound of a movie as a player hears it: the encoder's priming skipped (the file's
// edit list says how much), and the last frame cut where the stream's stated length ends, so that
// its padding is never heard. Each piece comes with its position: its first sample's number from
// the stream's time zero.
class SoundDecoder {
 public:
  using Sink = std::function<Status(const AVFrame& samples, std::int64_t position)>;

  static Result<std::unique_ptr<SoundDecoder>> open(const AVFormatContext& input, int stream);

 private:
  struct Token {};

 public:
  explicit SoundDecoder(Token) {}

  // Decodes `packet` of the stream (nullptr drains the decoder at the end).
  Status decode(const AVPacket* packet, const Sink& sink);
  const AVCodecContext& context() const { return *decoder_; }

 private:
  Status deliver(AVFrame& frame, const Sink& sink);

  CodecContextPtr decoder_;
  FramePtr frame_;
  AVRational time_base_{1, 1};
  std::int64_t end_ = INT64_MAX;  // samples
  std::int64_t next_ = 0;         // position after the last sample delivered
};

}  // namespace platform::media
