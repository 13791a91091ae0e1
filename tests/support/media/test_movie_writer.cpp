/*
 * Encodes a movie in stretches. open builds an H.264 encoder with a recording's bit rate and key
 * frame interval, and a file writer bound to that encoder. Each write_until then appends numbered
 * test pictures at 30 frames a second. When sound is on, it interleaves tone blocks so the sound
 * always reaches the end of the latest frame. frames_ and samples_ persist, so each call continues
 * where the last one stopped.
 */
#include "tests/support/media/test_movie_writer.h"

#include <cmath>

#include "tests/support/media/synthetic_sources.h"

namespace quorbly::test_support {

using namespace platform::media;

namespace {

constexpr int kFrameRate = 30;
constexpr int kSampleRate = 48000;
constexpr int kBlock = 960;  // samples given at a time

}  // namespace

Result<std::unique_ptr<TestMovieWriter>> TestMovieWriter::open(const std::filesystem::path& file,
                                                               int width, int height,
                                                               bool with_sound) {
  using Answer = Result<std::unique_ptr<TestMovieWriter>>;
  MovieFileOptions options;
  // As a recording's files are encoded.
  options.video = {"H264", width, height,
                   std::llround(width * height * encoder_settings::kRecordingBitsPerPixel),
                   encoder_settings::kRecordingMaxKeyFrameIntervalFrames};
  if (with_sound) options.audio = AudioFormat{AV_SAMPLE_FMT_S16, kSampleRate, 2};
  // encoder_ is declared before writer_, so the writer, which was opened on *encoder_, is
  // destroyed before the encoder.
  auto movie = std::make_unique<TestMovieWriter>(Token{});
  movie->width_ = width;
  movie->height_ = height;
  movie->with_sound_ = with_sound;
  auto encoder = MovieFileWriter::make_video_encoder(options);
  if (!encoder) return Answer::failure(encoder.error);
  movie->encoder_ = std::move(*encoder);
  auto writer = MovieFileWriter::open(file, options, *movie->encoder_, 0);
  if (!writer) return Answer::failure(writer.error);
  movie->writer_ = std::move(*writer);
  return Answer::success(std::move(movie));
}

Status TestMovieWriter::write_until(double seconds) {
  // Rounded to the nearest frame: 1.0 s gives 30 frames, and 0.02 s gives 1 (0.6 + 0.5 truncates
  // to 1).
  const int frames = static_cast<int>(seconds * kFrameRate + 0.5);
  for (; frames_ < frames; ++frames_) {
    auto picture = make_test_picture(width_, height_, frames_);
    if (Status s = writer_->write_video(*picture, frames_); !s) return s;
    // Sound up to the end of this frame's slot.
    while (with_sound_ && samples_ * kFrameRate < (frames_ + 1LL) * kSampleRate) {
      auto tone = make_test_tone(kSampleRate, 2, 440, samples_, kBlock);
      if (Status s = writer_->write_audio(*tone); !s) return s;
      samples_ += kBlock;
    }
  }
  return Status::success();
}

}  // namespace quorbly::test_support
