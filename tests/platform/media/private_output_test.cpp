// Every movie written from a recording is readable by its user alone, whatever the umask.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/media/movie_exporter.h"
#include "platform/media/movie_joiner.h"
#include "tests/support/child_process.h"
#include "tests/support/media/test_movies.h"

using namespace platform::media;
using namespace quorbly::test_support;

namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The 07777 mask drops the file-type bits and keeps only the permission, setuid, setgid and
  // sticky bits.
  return info.st_mode & 07777;
}

TEST(PrivateOutputTest, ChunksExportsAndJoinedMoviesAreForTheUserAlone) {
  // Under umask 022 new files would normally be 0644, so a mode of 0600 shows the code sets the
  // permissions itself.
  const mode_t old_umask = ::umask(022);
  const auto folder = make_temp_dir("private-output");
  const auto chunk = folder / "1.mov";
  ASSERT_TRUE(TestMovies::make(chunk, 320, 180, 0.5, false));
  const auto exported = folder / "1.mp4";
  ASSERT_TRUE(MovieExporter::export_movie(chunk, exported));
  const auto joined = folder / "full.mp4";
  // A single-part join still writes a new file, whose permissions are checked as well.
  ASSERT_TRUE(MovieJoiner::join({exported}, joined));
  ::umask(old_umask);

  // The chunk, the export and the joined movie are each checked separately.
  EXPECT_EQ(mode_of(chunk), 0600u);
  EXPECT_EQ(mode_of(exported), 0600u);
  EXPECT_EQ(mode_of(joined), 0600u);
}

}  // namespace
