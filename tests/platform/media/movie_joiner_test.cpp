/*
 * Tests joining exported movies. Three clips of 2, 2 and 1 seconds are made, exported and joined.
 * The result is checked for its streams, width, index placement, duration and picture count. Other
 * tests check that the joiner refuses parts of different sizes, a missing part and an empty list.
 * Cases built on one shared exported part cut short at various points must fail the join and leave
 * neither the output nor its ".part" file behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"
#include "platform/media/movie_joiner.h"
#include "tests/support/child_process.h"
#include "tests/support/media/recorded_media.h"
#include "tests/support/media/test_movies.h"

using namespace platform::media;
using namespace quorbly::test_support;

TEST(MovieJoinerTest, JoinsExportedPartsInOrderWithoutReencoding) {
  const auto folder = make_temp_dir("join");
  std::vector<std::filesystem::path> parts;
  for (int n = 1; n <= 3; ++n) {
    const auto source = folder / (std::to_string(n) + ".mov");
    // The third clip is 1 s and the others 2 s, so the joined movie should last 5 s.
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
  // The duration may be off by up to two frames, since each part's ends can round to a frame
  // boundary.
  EXPECT_NEAR(info->duration, 5.0, 2 * kFrame);
  auto packets = MediaProbe::packets(joined);
  ASSERT_TRUE(packets);
  // Only video packets are counted, so the audio stream does not affect the number.
  const auto pictures = std::count_if(packets->begin(), packets->end(),
                                      [](auto& p) { return p.type == MediaType::video; });
  // 150 pictures over 5 s is 30 a second: every picture of the three parts is present, none
  // dropped or added by the join.
  EXPECT_EQ(pictures, 150);
}

TEST(MovieJoinerTest, PartsOfDifferentKindsAreRefused) {
  const auto folder = make_temp_dir("join-mixed");
  ASSERT_TRUE(TestMovies::make(folder / "1.mov", 640, 360, 1.0, true));
  ASSERT_TRUE(TestMovies::make(folder / "2.mov", 320, 240, 1.0, true));
  ASSERT_TRUE(MovieExporter::export_movie(folder / "1.mov", folder / "1.mp4"));
  ASSERT_TRUE(MovieExporter::export_movie(folder / "2.mov", folder / "2.mp4"));
  // The parts are 640x360 and 320x240, so their video streams cannot be joined as they are.
  EXPECT_FALSE(MovieJoiner::join({folder / "1.mp4", folder / "2.mp4"}, folder / "full.mp4"));
  // 3.mp4 was never created, so this part is missing.
  EXPECT_FALSE(MovieJoiner::join({folder / "1.mp4", folder / "3.mp4"}, folder / "full.mp4"));
  EXPECT_FALSE(MovieJoiner::join({}, folder / "full.mp4"));
  // After every refusal neither the output nor its temporary ".part" file may exist.
  EXPECT_FALSE(std::filesystem::exists(folder / "full.mp4"));
  EXPECT_FALSE(std::filesystem::exists(folder / "full.mp4.part"));
}

namespace {

// One part of a join cut short, as a copy interrupted by a full disk or a crash leaves it.
struct CutCase {
  const char* name;
  // For example, 0.5 keeps the first half of the file's bytes.
  double kept;  // share of the part's bytes left
  bool cut_part_first;
  bool at_packet_start;  // moved back to where a packet's data begins
};

// Googletest uses this to print a case by its name in failure messages instead of its raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class MovieJoinerCutPartTest : public ::testing::TestWithParam<CutCase> {
 protected:
  // One exported part serves every case.
  static void SetUpTestSuite() {
    // This runs once before the suite's cases, so every case copies the same exported part rather
    // than exporting its own.
    folder_ = make_temp_dir("join-cut");
    good_ = folder_ / "good.mp4";
    ASSERT_TRUE(TestMovies::make(folder_ / "good.mov", 320, 240, 2.0, true));
    ASSERT_TRUE(MovieExporter::export_movie(folder_ / "good.mov", good_));
  }

  static inline std::filesystem::path folder_;
  static inline std::filesystem::path good_;
};

}  // namespace

TEST_P(MovieJoinerCutPartTest, APartCutShortFailsTheJoinAndLeavesNothing) {
  const CutCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(good_));
  // Each case gets its own folder, so the existence checks below never see another case's output.
  const auto folder = make_temp_dir(std::string("join-cut-") + c.name);
  const auto cut = folder / "cut.mp4";
  std::filesystem::copy_file(good_, cut);
  // For a 200000-byte part and kept 0.25 this gives 50000.
  auto kept = static_cast<std::int64_t>(std::filesystem::file_size(cut) * c.kept);
  if (c.at_packet_start) {
    auto packets = MediaProbe::packets(good_);
    ASSERT_TRUE(packets);
    std::int64_t start = 0;
    for (const auto& packet : *packets) {
      // This keeps the largest packet position at or before the cut, so the file ends exactly
      // where some packet's data begins.
      if (packet.position <= kept) start = std::max(start, packet.position);
    }
    // A zero start would mean no packet began before the cut, and the case would not test a cut
    // between packets.
    ASSERT_GT(start, 0);
    kept = start;
  }
  std::filesystem::resize_file(cut, static_cast<std::uintmax_t>(kept));
  // The cut part goes first or last, so both an early and a late failure in the join are covered.
  const std::vector<std::filesystem::path> parts =
      c.cut_part_first ? std::vector{cut, good_} : std::vector{good_, cut};

  const auto joined = folder / "full.mp4";
  Status status = MovieJoiner::join(parts, joined);
  // A wrongly successful join is reported with how much of the expected 4 s (two 2 s parts) it
  // produced.
  if (status) {
    auto info = MediaProbe::probe(joined);
    ADD_FAILURE() << "reported as joined, " << (info ? info->duration : 0.0) << " s of 4 s";
  }
  // The failure must carry a message, not only a false status.
  EXPECT_FALSE(status.error.empty());
  EXPECT_FALSE(std::filesystem::exists(joined));
  EXPECT_FALSE(std::filesystem::exists(folder / "full.mp4.part"));
}

// The lambda names each instance after its case, so results read as, for example,
// Cuts/MovieJoinerCutPartTest.APartCutShortFailsTheJoinAndLeavesNothing/half_first.
INSTANTIATE_TEST_SUITE_P(
    Cuts, MovieJoinerCutPartTest,
    ::testing::Values(CutCase{"one_percent_last", 0.01, false, false},
                      CutCase{"ten_percent_last", 0.10, false, false},
                      CutCase{"quarter_last", 0.25, false, false},
                      CutCase{"half_last", 0.50, false, false},
                      CutCase{"half_first", 0.50, true, false},
                      CutCase{"three_quarters_last", 0.75, false, false},
                      CutCase{"ninety_percent_last", 0.90, false, false},
                      CutCase{"ninety_percent_first", 0.90, true, false},
                      CutCase{"last_bytes_last", 0.999, false, false},
                      CutCase{"last_bytes_first", 0.999, true, false},
                      CutCase{"ten_percent_between_packets_last", 0.10, false, true},
                      CutCase{"half_between_packets_last", 0.50, false, true},
                      CutCase{"half_between_packets_first", 0.50, true, true},
                      CutCase{"ninety_percent_between_packets_last", 0.90, false, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
