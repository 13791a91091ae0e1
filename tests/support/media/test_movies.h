#pragma once

#include <filesystem>

#include "platform/media/media_result.h"

namespace quorbly::test_support {

// Writes small movies the way the capture does (H.264 at 30 frames a second, optionally a 440 Hz
// tone in AAC), for tests of what reads movies.
class TestMovies {
 public:
  static platform::media::Status make(const std::filesystem::path& file, int width, int height,
                                      double seconds, bool with_sound);
};

}  // namespace quorbly::test_support
