/*
 * Writes a whole movie in one go: opens a TestMovieWriter, writes up to `seconds`, then finishes.
 * The first failure is returned, and the file is then left unfinished.
 */
#include "tests/support/media/test_movies.h"

#include "tests/support/media/test_movie_writer.h"

namespace quorbly::test_support {

using namespace platform::media;

Status TestMovies::make(const std::filesystem::path& file, int width, int height, double seconds,
                        bool with_sound) {
  auto movie = TestMovieWriter::open(file, width, height, with_sound);
  if (!movie) return Status::failure(movie.error);
  if (Status status = (*movie)->write_until(seconds); !status) return status;
  return (*movie)->finish();
}

}  // namespace quorbly::test_support
