#include "platform/media/microphone_clock.h"

#include <algorithm>

namespace platform::media {

void MicrophoneClock::arrived(std::int64_t now_us, std::int64_t samples) {
  if (!started_) {
    origin_us_ = now_us;
    started_ = true;
  }
  const std::int64_t late = time_of(samples) - now_us;
  if (late <= 0) return;
  origin_us_ -= late;
  if (handed_on_) behind_us_ += late;
}

std::int64_t MicrophoneClock::take_skip(std::int64_t limit) {
  if (behind_us_ < kSkipUs) return 0;
  const std::int64_t skip = std::min(limit, behind_us_ * sample_rate_ / 1000000);
  behind_us_ -= skip * 1000000 / sample_rate_;
  return skip;
}

std::int64_t MicrophoneClock::hand_on(std::int64_t index, std::int64_t count) {
  if (!handed_on_) first_handed_us_ = time_of(index);
  handed_on_ = true;
  // Counted from the first sound handed on, so that each block starts exactly where the one
  // before it ended, whatever the skips round off.
  const std::int64_t time = first_handed_us_ + handed_ * 1000000 / sample_rate_;
  handed_ += count;
  return time;
}

std::int64_t MicrophoneClock::time_of(std::int64_t index) const {
  return origin_us_ + index * 1000000 / sample_rate_;
}

}  // namespace platform::media
