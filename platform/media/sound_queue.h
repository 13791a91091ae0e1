#pragma once

#include <cstdint>
#include <functional>

#include "platform/media/captured_media.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"

namespace platform::media {

// The recording's sound on its way from the microphone to the files, placed on the recording's
// timeline to the sample (positions count samples from the recording's start). It is held back a
// little, so that a file can end at the very instant its last picture ends: the samples before
// that instant go to the file that ends, the rest start the next.
//
// Sound runs on the microphone's clock: a block that comes about where the one before it ended
// follows it without a gap. Where the microphone delivered nothing (before its first block, after
// a resume, or when blocks were lost), the time is filled with silence, and the caller is told how
// much so that it can say so.
class SoundQueue {
 public:
  explicit SoundQueue(const AudioFormat& format);

  // Empties the queue; the next sound is placed exactly at its own position, from `position` on.
  void restart_at(std::int64_t position);
  // Samples whose first is at `position`. Answers the samples of silence put before them.
  Result<std::int64_t> add(const AVFrame& samples, std::int64_t position);
  // Fills the queue with silence up to `position`; answers how many samples that took.
  Result<std::int64_t> pad_to(std::int64_t position);
  // Hands the queued samples before `position` to `sink`, in order, and removes them.
  Status take_until(std::int64_t position, const std::function<Status(const AVFrame&)>& sink);
  // Forgets the samples from `position` on; the next sound is placed exactly at its own position,
  // from `position` on.
  Status drop_from(std::int64_t position);

  // The sound around a seam at the queue's start, which an encoder hears beyond a file's edges:
  // the last samples taken before it (up to kEdgeSamples), and the first ones queued after it
  // (without taking them). Empty where there are none.
  FramePtr taken_last() const;
  FramePtr queued_first() const;
  static constexpr int kEdgeSamples = 2048;

  // The position after the last sample queued.
  std::int64_t end() const;
  const AudioFormat& format() const { return format_; }

 private:
  Status write_silence(std::int64_t count);
  FramePtr frame_of(int count) const;

  AudioFormat format_;
  AudioFifoPtr fifo_;
  AudioFifoPtr taken_;       // the last samples taken
  std::int64_t start_ = 0;   // position of the first sample queued
  bool follows_on_ = false;  // the next block follows the last one without a gap
};

}  // namespace platform::media
