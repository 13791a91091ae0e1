#pragma once

#include <cstdint>
#include <memory>

#include "platform/media/aac_encoder.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"

namespace platform::media {

// The sound of a movie joined from parts: every part's sound, decoded as a player hears it, is
// encoded again as one stream, so that no part's encoder priming or last-frame padding is heard at
// a join. Each part's sound starts where the part starts; where a part has less sound than
// picture, silence fills the rest.
class JoinedSound {
 public:
  // A sound stream of `output`, for sound decoded as `decoded` gives it.
  static Result<std::unique_ptr<JoinedSound>> open(AVFormatContext& output,
                                                   const AVCodecContext& decoded);

 private:
  struct Token {};

 public:
  explicit JoinedSound(Token) {}

  // Of the decoded sound it takes (the first part's).
  int rate() const { return format_->sample_rate; }
  int channels() const { return format_->ch_layout.nb_channels; }

  // A part that starts `offset` samples into the joined movie begins.
  void begin_part(std::int64_t offset);
  // The part's samples from its sample `position` on.
  Status add(const AVFrame& samples, std::int64_t position);
  // Silence up to `position` samples into the joined movie.
  Status pad_to(std::int64_t position);
  Status finish();
  // Samples of the joined movie's sound so far.
  std::int64_t written() const { return written_; }

 private:
  Status encode(const AVFrame& samples);

  AVFormatContext* output_ = nullptr;
  AVStream* stream_ = nullptr;
  std::unique_ptr<AacEncoder> encoder_;
  FramePtr format_;  // of the decoded sound
  std::int64_t written_ = 0;
  std::int64_t part_offset_ = 0;
  bool part_started_ = false;
};

}  // namespace platform::media
