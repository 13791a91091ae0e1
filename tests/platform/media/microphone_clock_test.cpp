#include "platform/media/microphone_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace platform::media;

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kBlock = 960;
constexpr std::int64_t kStart = 1000000;  // when the first sample was recorded
constexpr std::int64_t kPrompt = 1000;    // how soon a piece comes at best

std::int64_t recorded_at(std::int64_t sample) {
  return kStart + sample * 1000000 / kRate;
}

// A microphone whose sound arrives in pieces, each some time after its last sample was recorded.
struct Arrivals {
  std::string name;
  std::int64_t piece = kBlock;   // samples a piece
  std::int64_t slow_start = 0;   // extra delay of the pieces in the first 200 ms
  std::int64_t outlier_at = -1;  // the piece that comes 40 ms late
  std::int64_t backlog = 0;      // samples waiting at the first read
  std::int64_t skipped = 0;      // samples expected skipped
};

void PrintTo(const Arrivals& a, std::ostream* os) {
  *os << a.name;
}

// What a reader in blocks makes of them, as the microphone does: blocks handed on end to end.
struct Handed {
  std::vector<std::int64_t> times;   // each block's stamp
  std::vector<std::int64_t> firsts;  // each block's first sample
  std::int64_t skipped = 0;
};

Handed read(const Arrivals& a) {
  MicrophoneClock clock(kRate);
  Handed handed;
  std::int64_t arrived = a.backlog;
  std::int64_t next = 0;  // the next block's first sample
  for (int n = 0; n < 200; ++n) {
    arrived += a.piece;
    std::int64_t delay = kPrompt;
    if (recorded_at(arrived) < kStart + 200000) delay += a.slow_start;
    if (n == a.outlier_at) delay += 40000;
    clock.arrived(recorded_at(arrived) + delay, arrived);
    while (arrived - next >= kBlock) {
      if (const std::int64_t skip = clock.take_skip(kBlock); skip > 0) {
        next += skip;
        handed.skipped += skip;
        continue;
      }
      handed.times.push_back(clock.hand_on(next, kBlock));
      handed.firsts.push_back(next);
      next += kBlock;
    }
  }
  return handed;
}

class MicrophoneClockTest : public ::testing::TestWithParam<Arrivals> {};

}  // namespace

// Laid end to end from the first, as the recording lays them, every block sits within a couple of
// milliseconds of when it was recorded, and is stamped where the one before it ended.
TEST_P(MicrophoneClockTest, HandsOnSoundEndToEndWhereItWasRecorded) {
  const Arrivals& a = GetParam();
  const Handed handed = read(a);
  ASSERT_GT(handed.times.size(), 150u);
  EXPECT_NEAR(static_cast<double>(handed.skipped), static_cast<double>(a.skipped), 48)
      << "samples skipped";
  const std::int64_t first_block_time = handed.times.front();
  std::int64_t laid = 0;  // samples laid end to end so far
  for (std::size_t i = 0; i < handed.times.size(); ++i) {
    const std::int64_t placed = first_block_time + laid * 1000000 / kRate;
    EXPECT_EQ(handed.times[i], placed) << "block " << i;
    // Once the slow start is over: as late as the promptest piece came, and what is too little
    // to skip.
    if (handed.firsts[i] > kRate / 2) {
      EXPECT_NEAR(static_cast<double>(placed),
                  static_cast<double>(recorded_at(handed.firsts[i]) + kPrompt),
                  static_cast<double>(MicrophoneClock::kSkipUs))
          << "block " << i;
    }
    laid += kBlock;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, MicrophoneClockTest,
    ::testing::Values(Arrivals{"prompt"},
                      // The first reads of a new stream come 15 ms late: that much is skipped.
                      Arrivals{"slow_start", kBlock, 15000, -1, 0, 720},
                      // A busy moment moves nothing.
                      Arrivals{"one_late_piece", kBlock, 0, 50},
                      // Sound waiting at the start is placed back before anything is handed on.
                      Arrivals{"backlog_at_the_start", kBlock, 0, -1, 9600},
                      // Pieces that seldom end where a block does.
                      Arrivals{"pieces_of_1024", 1024},
                      Arrivals{"slow_start_in_pieces_of_4096", 4096, 30000, -1, 0, 1440},
                      // Moves back smaller than a skip wait until they add up.
                      Arrivals{"slow_start_below_a_skip", kBlock, 800, -1, 0, 0}),
    [](const auto& param_info) { return param_info.param.name; });
