#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/media/export_writer.h"
#include "platform/media/media_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/media/recorded_media.h"
#include "tests/support/media/synthetic_sources.h"

using namespace platform::media;
using namespace quorbly::test_support;

namespace {

constexpr int kPictures = 90;

struct PresetSwitch {
  const char* name;
  const char* preset;
  bool taken;  // false when the preset would change the stream's parameter sets
};

void PrintTo(const PresetSwitch& c, std::ostream* os) {
  *os << c.name;
}

class ExportWriterPresetTest : public ::testing::TestWithParam<PresetSwitch> {};

}  // namespace

// An export switched to another preset halfway goes on from a key frame there, or, where the
// preset cannot share the file's parameter sets, goes on as it was; either way it plays to its end.
TEST_P(ExportWriterPresetTest, APresetSwitchHalfwayLeavesAWholeMovie) {
  const PresetSwitch& c = GetParam();
  const auto file = make_temp_dir("export-preset") / "1.mp4";
  auto opened = ExportWriter::open(file, {640, 360}, ExportOptions{});
  ASSERT_TRUE(opened) << opened.error;
  ExportWriter& writer = **opened;
  const int half = kPictures / 2 + 1;  // away from the export's own key frames
  for (int n = 0; n < kPictures; ++n) {
    if (n == half) {
      Status switched = writer.use_preset(c.preset);
      EXPECT_EQ(switched.ok, c.taken) << switched.error;
      EXPECT_EQ(writer.preset(), c.taken ? c.preset : ExportOptions{}.preset);
    }
    FramePtr picture = make_test_picture(640, 360, n);
    ASSERT_TRUE(picture);
    Status written = writer.write_picture(*picture, n);
    ASSERT_TRUE(written) << written.error;
  }
  Status finished = writer.finish();
  ASSERT_TRUE(finished) << finished.error;

  auto packets = MediaProbe::packets(file);
  ASSERT_TRUE(packets) << packets.error;
  ASSERT_EQ(packets->size(), static_cast<size_t>(kPictures));
  EXPECT_EQ((*packets)[half].key, c.taken);
  auto info = MediaProbe::probe(file);
  ASSERT_TRUE(info) << info.error;
  EXPECT_TRUE(info->complete);
  EXPECT_NEAR(info->duration, kPictures / 30.0, 1.0 / 30);
  auto last = RecordedMedia::picture(file, kPictures - 1);
  EXPECT_TRUE(last) << last.error;
}

// The catch-up preset shares the export's parameter sets; the fastest one (without CABAC) does not.
INSTANTIATE_TEST_SUITE_P(
    Presets, ExportWriterPresetTest,
    ::testing::Values(PresetSwitch{"catch_up", encoder_settings::kExportCatchUpPreset, true},
                      PresetSwitch{"ultrafast", "ultrafast", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The encoder takes the look-ahead and threads asked for: each costs memory while a chunk is
// recorded. x264 writes the settings it ran with into the stream.
TEST(ExportWriterTest, TheEncoderRunsWithTheExportsLookAheadAndThreads) {
  const auto file = make_temp_dir("export-settings") / "1.mp4";
  ExportOptions options;
  options.threads = encoder_settings::kLiveExportThreads;
  auto opened = ExportWriter::open(file, {640, 360}, options);
  ASSERT_TRUE(opened) << opened.error;
  for (int n = 0; n < 10; ++n) {
    FramePtr picture = make_test_picture(640, 360, n);
    ASSERT_TRUE(picture);
    ASSERT_TRUE((*opened)->write_picture(*picture, n));
  }
  ASSERT_TRUE((*opened)->finish());

  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(bytes.find(" rc_lookahead=" +
                       std::to_string(encoder_settings::kExportLookAheadPictures) + " "),
            std::string::npos);
  EXPECT_NE(bytes.find(" threads=" + std::to_string(encoder_settings::kLiveExportThreads) + " "),
            std::string::npos);
}
