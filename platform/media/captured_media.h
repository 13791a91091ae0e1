#pragma once

#include <cstdint>

#include "platform/media/ffmpeg_handles.h"

namespace platform::media {

// A picture from the screen, stamped with the capture clock (microseconds).
struct VideoFrame {
  FramePtr picture;
  std::int64_t time_us = 0;
};

// Sound from the microphone, stamped with the capture clock at its first sample.
struct AudioBuffer {
  FramePtr samples;
  std::int64_t time_us = 0;
  std::int64_t end_us() const {
    return time_us + (samples && samples->sample_rate > 0
                          ? samples->nb_samples * 1000000LL / samples->sample_rate
                          : 0);
  }
};

// The form in which a microphone delivers its samples.
struct AudioFormat {
  AVSampleFormat sample_format = AV_SAMPLE_FMT_S16;
  int sample_rate = 48000;
  int channels = 2;
};

}  // namespace platform::media
