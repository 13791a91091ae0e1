// The seams between a recording's files, on a real capture session fed by synthetic sources: the
// sound is split at the seam's instant to the sample, in the recorded files, in their exports made
// while they are recorded, and in the movie joined from those.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/media/ffmpeg_capture_session.h"
#include "tests/platform/media/recording_delegate.h"
#include "tests/support/child_process.h"
#include "tests/support/media/heard_sound.h"
#include "tests/support/media/seam_check.h"
#include "tests/support/media/synthetic_sources.h"

using namespace platform::media;
using namespace quorbly::test_support;
using ::testing::IsEmpty;

namespace {

struct SeamCase {
  const char* name;
  // Seconds of the capture clock, each followed by the next step.
  double record_until;
  double pause_at;  // 0 for no pause
  double resume_at;
  double recorded;  // seconds in all, paused time left out
};

void PrintTo(const SeamCase& c, std::ostream* os) {
  *os << c.name;
}

class SeamSoundTest : public ::testing::TestWithParam<SeamCase> {};

}  // namespace

TEST_P(SeamSoundTest, SoundAndPicturesAreWholeAcrossEverySeam) {
  const SeamCase& c = GetParam();
  const auto folder = make_temp_dir(std::string("seams-") + c.name);
  auto sources = std::make_shared<SyntheticSources>();
  // The synthetic sources deliver faster than an export keeps up with: the export may queue all.
  FfmpegCaptureSession::Options options;
  options.live_export.max_lag_seconds = 1000;
  options.live_export.max_bytes = std::size_t{1} << 40;
  FfmpegCaptureSession session(sources, options);
  // Files of 31 frames: the seams fall within the tone's blocks of 20 ms, not between them.
  auto delegate = std::make_shared<RecordingDelegate>(folder, 1.01);
  delegate->attach(&session);
  delegate->export_to(folder / "compressed");
  ASSERT_TRUE(session.add_screen_input({{0, 0, 640, 360}, true, 30}));
  ASSERT_TRUE(session.add_audio_input({"tone", "Tone", true}));
  ASSERT_TRUE(session.add_movie_file_output(delegate, {"H264", 640, 360, 640 * 360 * 11, 2}));
  session.start_running();
  session.start_recording(delegate->file(1));
  if (c.pause_at > 0) {
    sources->deliver_until(c.pause_at);
    session.pause_recording();
    sources->deliver_until(c.resume_at);
    ASSERT_TRUE(wait_until([&] { return session.is_paused(); }));
    session.resume_recording();
  }
  sources->deliver_until(c.record_until);
  session.stop_recording();
  sources->deliver_until(c.record_until + 0.1);
  ASSERT_TRUE(wait_until([&] { return delegate->finished >= 3; }));
  session.stop_running();

  ASSERT_EQ(delegate->finished, 3) << ::testing::PrintToString(delegate->events());
  const auto recorded = delegate->files(3);
  const auto exported = delegate->exports(3);
  EXPECT_THAT(SeamCheck::recording(recorded, exported, folder / "full.mp4"), IsEmpty());

  // Nothing recorded is lost or doubled: the sound lasts as long as the recording, which starts
  // with its first picture and leaves out the paused time.
  for (const auto& files : {recorded, exported}) {
    auto heard = HeardSound::of(files);
    ASSERT_TRUE(heard) << heard.error;
    EXPECT_NEAR(heard->seconds(), c.recorded, 1.0 / 30);
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, SeamSoundTest,
                         ::testing::Values(SeamCase{"straight", 2.5, 0, 0, 2.5},
                                           // Paused just before the first seam was due.
                                           SeamCase{"paused_across_a_seam", 3.0, 0.95, 1.45, 2.5}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
