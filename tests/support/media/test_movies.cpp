#include "tests/support/media/test_movies.h"

#include "platform/media/movie_file_writer.h"
#include "tests/support/media/synthetic_sources.h"

namespace quorbly::test_support {

using namespace platform::media;

Status TestMovies::make(const std::filesystem::path& file, int width, int height, double seconds,
                        bool with_sound) {
  MovieFileOptions options;
  options.video = {"H264", width, height, static_cast<std::int64_t>(width) * height * 4, 2};
  if (with_sound) options.audio = AudioFormat{AV_SAMPLE_FMT_S16, 48000, 2};
  auto encoder = MovieFileWriter::make_video_encoder(options);
  if (!encoder) return Status::failure(encoder.error);
  auto writer = MovieFileWriter::open(file, options, **encoder, 0);
  if (!writer) return Status::failure(writer.error);
  const int frames = static_cast<int>(seconds * 30 + 0.5);
  const int block = 960;
  std::int64_t samples = 0;
  for (int frame = 0; frame < frames; ++frame) {
    auto picture = make_test_picture(width, height, frame);
    if (Status s = (*writer)->write_video(*picture, frame); !s) return s;
    // Sound up to the end of this frame's slot.
    while (with_sound && samples * 30 < (frame + 1) * 48000LL) {
      auto tone = make_test_tone(48000, 2, 440, samples, block);
      if (Status s = (*writer)->write_audio(*tone); !s) return s;
      samples += block;
    }
  }
  return (*writer)->finish();
}

}  // namespace quorbly::test_support
