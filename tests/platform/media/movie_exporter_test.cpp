/*
 * Makes test movies, exports each with MovieExporter and probes the result. The export must be
 * H.264, carry AAC sound exactly when the source has sound, fit the case's expected size, keep the
 * source's length, and place its index before the media. The cases show sources larger than
 * 1280x720 scaled down with their aspect kept, and smaller ones left as they are. Both an
 * unreadable source and a missing destination folder fail, and neither leaves an export or a
 * 1.mp4.part file behind.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"
#include "tests/support/child_process.h"
#include "tests/support/media/recorded_media.h"
#include "tests/support/media/test_movies.h"

using namespace platform::media;
using namespace quorbly::test_support;

namespace {

// Holds a source's size and whether it has sound, with the size the export is expected to have.
struct ExportCase {
  const char* name;
  int width, height;
  bool sound;
  int expected_width, expected_height;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ExportCase& c, std::ostream* os) {
  *os << c.name;
}

class MovieExporterTest : public ::testing::TestWithParam<ExportCase> {};

}  // namespace

TEST_P(MovieExporterTest, ExportsFitWithinTheBoundsWithTheSourcesLengthAndSound) {
  const ExportCase& c = GetParam();
  const auto folder = make_temp_dir("export");
  const auto source = folder / "1.mov";
  const auto exported = folder / "1.mp4";
  ASSERT_TRUE(TestMovies::make(source, c.width, c.height, 2.0, c.sound));
  // Only the thread count is set; every other export option keeps its default.
  Status status = MovieExporter::export_movie(source, exported, {.threads = 2});
  ASSERT_TRUE(status) << status.error;

  auto info = MediaProbe::probe(exported);
  ASSERT_TRUE(info) << info.error;
  ASSERT_TRUE(info->video);
  EXPECT_EQ(info->video->codec, "h264");
  EXPECT_EQ(info->video->width, c.expected_width);
  EXPECT_EQ(info->video->height, c.expected_height);
  EXPECT_EQ(info->audio.has_value(), c.sound);
  if (info->audio) {
    EXPECT_EQ(info->audio->codec, "aac");
    auto sound = RecordedMedia::sound(exported);
    ASSERT_TRUE(sound);
    EXPECT_NEAR(sound->frequency, 440.0, 5.0);
  }
  EXPECT_TRUE(info->index_before_media);
  // The length may differ from the source's 2 seconds by at most one frame (kFrame).
  EXPECT_NEAR(info->duration, 2.0, kFrame);
  // After a successful export, no temporary 1.mp4.part file is left beside it.
  EXPECT_FALSE(std::filesystem::exists(folder / "1.mp4.part"));
}

// four_by_three shows the scaling: 720/1080 is 2/3, so its 1440 width becomes 960. odd_area,
// 802x600, already fits and is kept as it is, with its odd size unchanged.
INSTANTIATE_TEST_SUITE_P(Sources, MovieExporterTest,
                         ::testing::Values(ExportCase{"full_hd", 1920, 1080, true, 1280, 720},
                                           ExportCase{"four_by_three", 1440, 1080, true, 960, 720},
                                           ExportCase{"silent", 1920, 1080, false, 1280, 720},
                                           ExportCase{"small_is_kept", 640, 360, true, 640, 360},
                                           ExportCase{"odd_area", 802, 600, false, 802, 600}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(MovieExporterFailureTest, AnUnreadableSourceLeavesNothingBehind) {
  const auto folder = make_temp_dir("export-bad");
  const auto source = folder / "1.mov";
  // A text file with a movie's name, which has to fail when it is read.
  std::ofstream(source) << "not a movie";
  Status status = MovieExporter::export_movie(source, folder / "1.mp4");
  EXPECT_FALSE(status);
  EXPECT_FALSE(status.error.empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "1.mp4"));
  EXPECT_FALSE(std::filesystem::exists(folder / "1.mp4.part"));
  // A source that does not exist also fails.
  EXPECT_FALSE(MovieExporter::export_movie(folder / "missing.mov", folder / "2.mp4"));
}

TEST(MovieExporterFailureTest, AMissingDestinationFolderFailsWithoutOutput) {
  const auto folder = make_temp_dir("export-nowhere");
  ASSERT_TRUE(TestMovies::make(folder / "1.mov", 320, 240, 1.0, true));
  Status status = MovieExporter::export_movie(folder / "1.mov", folder / "gone" / "1.mp4");
  EXPECT_FALSE(status);
  // The export fails without creating the missing folder.
  EXPECT_FALSE(std::filesystem::exists(folder / "gone"));
}
