#include <gtest/gtest.h>

#include <algorithm>

#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"
#include "platform/media/movie_joiner.h"
#include "tests/support/child_process.h"
#include "tests/support/media/test_movies.h"

using namespace platform::media;
using namespace quorbly::testing;

namespace {
constexpr double kFrame = 1.0 / 30;
}  // namespace

TEST(MovieJoinerTest, JoinsExportedPartsInOrderWithoutReencoding) {
  const auto folder = make_temp_dir("join");
  std::vector<std::filesystem::path> parts;
  for (int n = 1; n <= 3; ++n) {
    const auto source = folder / (std::to_string(n) + ".mov");
    ASSERT_TRUE(TestMovies::make(source, 640, 360, n == 3 ? 1.0 : 2.0, true));
    parts.push_back(folder / (std::to_string(n) + ".mp4"));
    ASSERT_TRUE(MovieExporter::export_movie(source, parts.back()));
  }
  const auto joined = folder / "full.mp4";
  Status status = MovieJoiner::join(parts, joined);
  ASSERT_TRUE(status) << status.error;
  auto info = MediaProbe::probe(joined);
  ASSERT_TRUE(info) << info.error;
  ASSERT_TRUE(info->video && info->audio);
  EXPECT_EQ(info->video->width, 640);
  EXPECT_TRUE(info->index_before_media);
  EXPECT_NEAR(info->duration, 5.0, 2 * kFrame);
  auto packets = MediaProbe::packets(joined);
  ASSERT_TRUE(packets);
  const auto pictures = std::count_if(packets->begin(), packets->end(),
                                      [](auto& p) { return p.type == MediaType::video; });
  EXPECT_EQ(pictures, 150);
}

TEST(MovieJoinerTest, PartsOfDifferentKindsAreRefused) {
  const auto folder = make_temp_dir("join-mixed");
  ASSERT_TRUE(TestMovies::make(folder / "1.mov", 640, 360, 1.0, true));
  ASSERT_TRUE(TestMovies::make(folder / "2.mov", 320, 240, 1.0, true));
  ASSERT_TRUE(MovieExporter::export_movie(folder / "1.mov", folder / "1.mp4"));
  ASSERT_TRUE(MovieExporter::export_movie(folder / "2.mov", folder / "2.mp4"));
  EXPECT_FALSE(MovieJoiner::join({folder / "1.mp4", folder / "2.mp4"}, folder / "full.mp4"));
  EXPECT_FALSE(MovieJoiner::join({folder / "1.mp4", folder / "3.mp4"}, folder / "full.mp4"));
  EXPECT_FALSE(MovieJoiner::join({}, folder / "full.mp4"));
  EXPECT_FALSE(std::filesystem::exists(folder / "full.mp4"));
  EXPECT_FALSE(std::filesystem::exists(folder / "full.mp4.part"));
}
