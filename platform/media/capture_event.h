#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "platform/media/captured_media.h"

namespace platform::media {

// A request to the movie-file output, queued with the samples so that it takes effect at its time.
struct OutputCommand {
  enum class Kind { start, stop, pause, resume, fail, quit };
  Kind kind = Kind::start;
  std::int64_t time_us = 0;    // when it was asked, on the capture clock
  std::filesystem::path file;  // start
  std::string error;           // fail
};

// What the capture thread works through, in time order.
using CaptureEvent = std::variant<VideoFrame, AudioBuffer, OutputCommand>;

}  // namespace platform::media
