#pragma once

#include <cstdint>
#include <memory>

#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"
#include "platform/media/packet_sink.h"

namespace platform::media {

// FFmpeg's AAC encoder with a resampler and a sample queue in front of it: any interleaved or
// planar samples in, AAC packets out, every sample kept (the last frame may be short).
class AacEncoder {
 public:
  // `input` describes the samples that will come (format, rate, channel layout); the output keeps
  // their rate and channel count.
  static Result<std::unique_ptr<AacEncoder>> open(const AVFrame& input, std::int64_t bit_rate,
                                                  bool global_header);

 private:
  struct Token {};

 public:
  explicit AacEncoder(Token) {}

  // The stream's first sample is at `sample` (in samples of the output rate); later samples
  // follow without gaps. Call before the first encode().
  void set_start_sample(std::int64_t sample) { next_pts_ = sample; }
  Status encode(const AVFrame& samples, const PacketSink& sink);
  Status flush(const PacketSink& sink);

  const AVCodecContext& context() const { return *context_; }
  // Samples taken in so far.
  std::int64_t samples_in() const { return samples_in_; }

 private:
  Status resample_into_queue(const uint8_t** input, int count);
  Status encode_queued(bool final, const PacketSink& sink);

  CodecContextPtr context_;
  ResampleContextPtr resampler_;
  AudioFifoPtr fifo_;
  FramePtr frame_;
  PacketPtr packet_;
  std::int64_t next_pts_ = 0;
  std::int64_t samples_in_ = 0;
};

}  // namespace platform::media
