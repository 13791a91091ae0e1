#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/media/sound_queue.h"

using namespace platform::media;

namespace {

const AudioFormat kMono{AV_SAMPLE_FMT_S16, 1000, 1};

// `count` samples numbered from `first` (each sample's value is its number), so that where each
// one lands can be read back.
FramePtr numbered(int first, int count) {
  FramePtr frame = make_frame();
  frame->format = kMono.sample_format;
  frame->sample_rate = kMono.sample_rate;
  frame->nb_samples = count;
  av_channel_layout_default(&frame->ch_layout, 1);
  av_frame_get_buffer(frame.get(), 0);
  auto* data = reinterpret_cast<std::int16_t*>(frame->data[0]);
  for (int i = 0; i < count; ++i)
    data[i] = static_cast<std::int16_t>(first + i);
  return frame;
}

std::vector<int> take(SoundQueue& queue, std::int64_t until) {
  std::vector<int> values;
  Status status = queue.take_until(until, [&](const AVFrame& frame) {
    const auto* data = reinterpret_cast<const std::int16_t*>(frame.data[0]);
    values.insert(values.end(), data, data + frame.nb_samples);
    return Status::success();
  });
  EXPECT_TRUE(status) << status.error;
  return values;
}

// A block of sound as a microphone stamps it.
struct Block {
  int first_value;
  int count;
  std::int64_t position;
};

struct PlacementCase {
  const char* name;
  std::vector<Block> blocks;
  std::int64_t silence;  // samples of silence put in, in all
  // What the first 12 positions hold (0 for silence).
  std::vector<int> expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.name;
}

class SoundQueuePlacementTest : public ::testing::TestWithParam<PlacementCase> {};

}  // namespace

TEST_P(SoundQueuePlacementTest, BlocksLandWhereTheMicrophoneRecordedThem) {
  const PlacementCase& c = GetParam();
  SoundQueue queue(kMono);
  queue.restart_at(0);
  std::int64_t silence = 0;
  for (const Block& block : c.blocks) {
    auto added = queue.add(*numbered(block.first_value, block.count), block.position);
    ASSERT_TRUE(added) << added.error;
    silence += *added;
  }
  EXPECT_EQ(silence, c.silence);
  EXPECT_EQ(take(queue, 12), c.expected);
}

// Blocks of 4 samples at 1000 samples a second: 25 ms of stamps' jitter is 25 samples.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SoundQueuePlacementTest,
    ::testing::Values(
        PlacementCase{"one_after_another",
                      {{1, 4, 0}, {5, 4, 4}, {9, 4, 8}},
                      0,
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // The first block is placed where it was stamped: the microphone gave nothing before.
        PlacementCase{
            "late_first_block", {{1, 4, 3}, {5, 4, 7}}, 3, {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        // Later stamps that stray a little are jitter: the sound follows on.
        PlacementCase{"jittery_stamps",
                      {{1, 4, 0}, {5, 4, 6}, {9, 4, 7}},
                      0,
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // Blocks lost on the way leave a gap the length of what was lost.
        PlacementCase{
            "lost_blocks", {{1, 4, 0}, {5, 4, 34}}, 30, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SoundQueueTest, AFileTakesExactlyTheSamplesBeforeItsEnd) {
  SoundQueue queue(kMono);
  queue.restart_at(0);
  ASSERT_TRUE(queue.add(*numbered(1, 10), 0));
  EXPECT_EQ(take(queue, 3), (std::vector<int>{1, 2, 3}));
  // Around the seam at 3: the last samples taken and the first still queued, for the encoders.
  auto before = queue.taken_last();
  auto after = queue.queued_first();
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->nb_samples, 3);
  EXPECT_EQ(reinterpret_cast<const std::int16_t*>(before->data[0])[2], 3);
  EXPECT_EQ(after->nb_samples, 7);
  EXPECT_EQ(reinterpret_cast<const std::int16_t*>(after->data[0])[0], 4);
  EXPECT_EQ(take(queue, 10), (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
  // Nothing is made up where nothing came: a seam past the sound is padded by the caller.
  EXPECT_TRUE(take(queue, 20).empty());
  auto padded = queue.pad_to(13);
  ASSERT_TRUE(padded);
  EXPECT_EQ(*padded, 3);
  EXPECT_EQ(take(queue, 13), (std::vector<int>{0, 0, 0}));
}

TEST(SoundQueueTest, APauseCutsTheSoundAndTheResumedSoundFollowsOnExactly) {
  SoundQueue queue(kMono);
  queue.restart_at(0);
  ASSERT_TRUE(queue.add(*numbered(1, 8), 0));
  // Paused at 5: what came after is not recorded.
  ASSERT_TRUE(queue.drop_from(5));
  EXPECT_EQ(queue.end(), 5);
  // Resumed: the sound from the resume on is placed at 5, one sample's rounding early or late
  // making no gap and no overlap.
  auto added = queue.add(*numbered(100, 4), 4);
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, 0);
  EXPECT_EQ(take(queue, 9), (std::vector<int>{1, 2, 3, 4, 5, 100, 101, 102, 103}));
}

TEST(SoundQueueTest, SoundOfAnotherFormIsRefused) {
  SoundQueue queue(kMono);
  queue.restart_at(0);
  FramePtr stereo = numbered(1, 4);
  av_channel_layout_uninit(&stereo->ch_layout);
  av_channel_layout_default(&stereo->ch_layout, 2);
  EXPECT_FALSE(queue.add(*stereo, 0));
}
