#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"
#include "platform/media/packet_sink.h"

namespace platform::media {

// Where samples lie with respect to a stream of sound cut out of longer sound.
enum class SoundPart {
  lead_in,  // just before its first sample
  own,
  run_out,  // just after its last sample
};

// FFmpeg's AAC encoder with a resampler and a sample queue in front of it: any interleaved or
// planar samples in, AAC packets out, every sample kept (the last frame may be short).
//
// A stream cut out of longer sound (a file that starts or ends at a seam) sounds right to its edges
// only when the encoder hears what lies beyond them: the sound before the stream's first sample
// goes in as its lead-in and the sound after its last as its run-out. Neither is heard: the lead-in
// lies before time zero (the file's edit list skips it with the priming) and the packets made of
// the run-out alone are left out, so the stream ends at its last sample.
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
  void set_start_sample(std::int64_t sample) { next_pts_ = start_ = sample; }
  // Sound just before the stream's first sample; before the first encode().
  Status encode_lead_in(const AVFrame& samples, const PacketSink& sink);
  Status encode(const AVFrame& samples, const PacketSink& sink);
  // Sound just after the stream's last sample; after the last encode(), before flush().
  Status encode_run_out(const AVFrame& samples, const PacketSink& sink);
  Status flush(const PacketSink& sink);
  Status encode_part(const AVFrame& samples, SoundPart part, const PacketSink& sink);

  const AVCodecContext& context() const { return *context_; }
  // Samples taken in so far.
  std::int64_t samples_in() const { return samples_in_; }

 private:
  Status resample_into_queue(const uint8_t** input, int count);
  Status encode_queued(bool final, const PacketSink& sink);
  // Hands on the packets that hold the stream's own sound, the last one ending with it.
  PacketSink until_end(const PacketSink& sink) const;

  CodecContextPtr context_;
  ResampleContextPtr resampler_;
  AudioFifoPtr fifo_;
  FramePtr frame_;
  PacketPtr packet_;
  std::int64_t next_pts_ = 0;
  std::int64_t start_ = 0;
  std::int64_t samples_in_ = 0;
  std::optional<std::int64_t> end_;  // once the run-out came
};

}  // namespace platform::media
