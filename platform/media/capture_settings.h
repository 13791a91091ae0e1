#pragma once

#include <cstdint>
#include <string>

#include "platform/media/encoder_settings.h"
#include "platform/media/screen.h"

namespace platform::media {

// What to grab of the main screen.
struct ScreenInput {
  core::Rect crop;  // in points from the main screen's bottom-left corner; must lie on the screen
  bool captures_cursor = true;
  int frame_rate = encoder_settings::kFrameRate;
};

// How the movie-file output encodes the picture.
struct VideoSettings {
  std::string codec = "H264";
  int width = 0;  // output size in pixels; odd sizes lose their last column or row
  int height = 0;
  std::int64_t average_bit_rate = 0;  // bits per second; also the cap the rate never exceeds
  int max_key_frame_interval = 0;     // frames between key frames at most
};

// The kind of a captured sample.
enum class MediaType { video, audio };

// One captured sample as the output's delegate sees it before it is written.
struct CaptureSample {
  MediaType type = MediaType::video;
  double time = 0;  // seconds on the recording's timeline (paused time left out)
};

// The recorded duration of the file being written, with the number of that file within the
// session (1 for the first), read together so that a rotation never shows a mix of the two.
struct RecordedDuration {
  int file_number = 0;  // 0 before the first file has started
  double seconds = 0;
};

}  // namespace platform::media
