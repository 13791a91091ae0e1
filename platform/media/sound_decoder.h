#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/media/aac_encoder.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"

namespace platform::media {

// Decodes the sound of a movie as a player hears it: the encoder's priming skipped (the file's
// edit list says how much), and the last frame cut where the stream's stated length ends, so that
// its padding is never heard. Each piece comes with its position: its first sample's number from
// the stream's time zero.
//
// A movie cut out of longer sound (a recorded chunk) also holds some of the sound beyond its edges:
// before time zero, behind the priming, and after its stated end, in its last frame. Whoever
// encodes the sound again hears them through an edge sink, so that the new stream ends as smoothly
// as the movie's own: the sound before comes once, just before the first heard samples, and the
// sound after once, when the decoder is drained.
class SoundDecoder {
 public:
  using Sink = std::function<Status(const AVFrame& samples, std::int64_t position)>;
  // `part` is SoundPart::lead_in or SoundPart::run_out.
  using EdgeSink = std::function<Status(const AVFrame& samples, SoundPart part)>;

  static Result<std::unique_ptr<SoundDecoder>> open(const AVFormatContext& input, int stream,
                                                    EdgeSink edges = nullptr);

 private:
  struct Token {};

 public:
  explicit SoundDecoder(Token) {}

  // Decodes `packet` of the stream (nullptr drains the decoder at the end).
  Status decode(const AVPacket* packet, const Sink& sink);
  const AVCodecContext& context() const { return *decoder_; }

 private:
  Status deliver(AVFrame& frame, const Sink& sink);
  // The samples [first, last) of `frame`, or the frame itself when that is all of it.
  Result<FramePtr> part_of(const AVFrame& frame, std::int64_t first, std::int64_t last) const;
  // Keeps samples [first, last) of `frame` for an edge, up to kEdgeSamples of them: the latest
  // ones before time zero, the earliest ones after the end.
  Status keep_edge(AudioFifoPtr& edge, const AVFrame& frame, std::int64_t first, std::int64_t last,
                   bool latest);
  Status hand_edge(AudioFifoPtr& edge, SoundPart part);

  CodecContextPtr decoder_;
  FramePtr frame_;
  AVRational time_base_{1, 1};
  std::int64_t end_ = INT64_MAX;  // samples
  std::int64_t next_ = 0;         // position after the last sample delivered
  EdgeSink edges_;
  // The first sample that is sound rather than the encoder's priming; unknown before the first
  // frame.
  std::optional<std::int64_t> heard_from_;
  std::int64_t priming_ = 0;
  AudioFifoPtr lead_in_;
  AudioFifoPtr run_out_;
  bool heard_any_ = false;
};

}  // namespace platform::media
