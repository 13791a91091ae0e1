#pragma once

#include <cstdint>

namespace platform::media {

// Places a microphone's samples on the capture clock. Samples are counted from the first, and
// none can have been recorded after it arrived: the count starts as early as the arrivals allow.
// A late arrival (a busy machine) moves nothing; a prompter one than any before (the first reads
// of a new stream are often slow) moves the count back for good.
//
// Sound already handed on cannot move back with it: the sound that follows would be laid over
// it, and laid end to end it would stay as late as the first arrivals were for the rest of the
// recording. So as much of the microphone's sound as the count moved back is skipped instead,
// once that adds up to kSkipUs: what is handed on stays end to end and sits where it was recorded.
class MicrophoneClock {
 public:
  explicit MicrophoneClock(int sample_rate) : sample_rate_(sample_rate) {}

  // The first `samples` have arrived by `now_us`.
  void arrived(std::int64_t now_us, std::int64_t samples);
  // How many samples (at most `limit`) to skip before the next handed on.
  std::int64_t take_skip(std::int64_t limit);
  // The time of the `count` samples from `index` on, handed on after the ones before without a
  // gap or an overlap: where they were recorded, give or take what is still to be skipped.
  std::int64_t hand_on(std::int64_t index, std::int64_t count);

  // Moves back smaller than this wait until they add up, so that sound is not cut in crumbs.
  static constexpr std::int64_t kSkipUs = 1000;

 private:
  std::int64_t time_of(std::int64_t index) const;

  int sample_rate_;
  bool started_ = false;
  bool handed_on_ = false;
  std::int64_t origin_us_ = 0;
  // How far the count moved back since sound was handed on, not yet skipped.
  std::int64_t behind_us_ = 0;
  std::int64_t first_handed_us_ = 0;  // when the first sound handed on was recorded
  std::int64_t handed_ = 0;           // samples handed on
};

}  // namespace platform::media
