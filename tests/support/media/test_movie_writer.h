#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/media/h264_encoder.h"
#include "platform/media/media_result.h"
#include "platform/media/movie_file_writer.h"

namespace quorbly::test_support {

// Writes a movie the way the capture does (H.264 at 30 frames a second, optionally a 440 Hz tone
// in AAC), a stretch at a time, so that a test can look at the file while it is being written.
class TestMovieWriter {
 public:
  static platform::media::Result<std::unique_ptr<TestMovieWriter>> open(
      const std::filesystem::path& file, int width, int height, bool with_sound);

 private:
  struct Token {};

 public:
  explicit TestMovieWriter(Token) {}

  // Pictures and sound from where the last call stopped up to `seconds` into the movie.
  platform::media::Status write_until(double seconds);
  platform::media::Status finish() { return writer_->finish(); }

 private:
  int width_ = 0;
  int height_ = 0;
  bool with_sound_ = false;
  std::unique_ptr<platform::media::H264Encoder> encoder_;
  std::unique_ptr<platform::media::MovieFileWriter> writer_;
  int frames_ = 0;
  std::int64_t samples_ = 0;
};

}  // namespace quorbly::test_support
