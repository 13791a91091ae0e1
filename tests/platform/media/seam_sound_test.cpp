// The seams between a recording's files, on a real capture session fed by synthetic sources: the
// sound is split at the seam's instant to the sample, in the recorded files, in their exports
// (made while they are recorded, or afterwards where that export gave up), and in the movie joined
// from those; and each export's pictures end with its sound, the last one's too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/media/ffmpeg_capture_session.h"
#include "platform/media/movie_exporter.h"
#include "tests/platform/media/recording_delegate.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/media/heard_sound.h"
#include "tests/support/media/seam_check.h"
#include "tests/support/media/synthetic_sources.h"

using namespace platform::media;
using namespace quorbly::test_support;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// How the exports made while recording fare.
enum class LiveRoad {
  complete,            // each keeps up and is used
  given_up_at_start,   // each gives up at its first picture: every chunk is exported afterwards
  given_up_mid_chunk,  // each is held back after some pictures and gives up behind
};

struct SeamCase {
  const char* name;
  LiveRoad road;
  // Seconds of the capture clock, each followed by the next step.
  double record_until;
  double pause_at;  // 0 for no pause
  double resume_at;
  double stall_from;  // 0 for a screen that keeps up: from then on it delivers no pictures
  double recorded;    // seconds in all, paused time left out
};

void PrintTo(const SeamCase& c, std::ostream* os) {
  *os << c.name;
}

// Holds every live export back once it has taken a few pictures, until released.
class HeldExports {
 public:
  std::function<void()> hook() {
    return [this] {
      std::unique_lock lock(mutex_);
      if (++pictures_ > kPicturesLetThrough) released_.wait(lock, [this] { return open_; });
    };
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }

 private:
  static constexpr int kPicturesLetThrough = 10;
  std::mutex mutex_;
  std::condition_variable released_;
  int pictures_ = 0;
  bool open_ = false;
};

class SeamSoundTest : public ::testing::TestWithParam<SeamCase> {};

}  // namespace

TEST_P(SeamSoundTest, SoundAndPicturesAreWholeAcrossEverySeam) {
  const SeamCase& c = GetParam();
  LogCapture log;
  const auto folder = make_temp_dir(std::string("seams-") + c.name);
  auto sources = std::make_shared<SyntheticSources>();
  HeldExports held;
  FfmpegCaptureSession::Options options;
  switch (c.road) {
    case LiveRoad::complete:
      // The synthetic sources deliver faster than an export keeps up with: it may queue all.
      options.live_export.max_lag_seconds = 1000;
      options.live_export.max_bytes = std::size_t{1} << 40;
      break;
    case LiveRoad::given_up_at_start:
      options.live_export.max_lag_seconds = 0;
      break;
    case LiveRoad::given_up_mid_chunk:
      options.live_export.max_lag_seconds = 0.2;
      options.live_export.before_picture = held.hook();
      break;
  }
  FfmpegCaptureSession session(sources, options);
  // Files of 31 frames: the seams fall within the tone's blocks of 20 ms, not between them.
  auto delegate = std::make_shared<RecordingDelegate>(folder, 1.01);
  delegate->attach(&session);
  delegate->export_to(folder / "compressed");
  ASSERT_TRUE(session.add_screen_input({{0, 0, 320, 180}, true, 30}));
  ASSERT_TRUE(session.add_audio_input({"tone", "Tone", true}));
  ASSERT_TRUE(session.add_movie_file_output(delegate, {"H264", 320, 180, 320 * 180 * 11, 2}));
  session.start_running();
  session.start_recording(delegate->file(1));
  if (c.pause_at > 0) {
    sources->deliver_until(c.pause_at);
    session.pause_recording();
    sources->deliver_until(c.resume_at);
    ASSERT_TRUE(wait_until([&] { return session.is_paused(); }));
    session.resume_recording();
  }
  if (c.stall_from > 0) {
    sources->deliver_until(c.stall_from);
    sources->stall_screen(true);
  }
  sources->deliver_until(c.record_until);
  session.stop_recording();
  // Pictures after the stop let the capture see that the stop came before them.
  sources->stall_screen(false);
  sources->deliver_until(c.record_until + 0.1);
  ASSERT_TRUE(wait_until([&] { return delegate->finished >= 3; }));
  held.release();
  const auto statistics = session.statistics();
  session.stop_running();

  ASSERT_EQ(delegate->finished, 3) << ::testing::PrintToString(delegate->events());
  const auto recorded = delegate->files(3);
  const auto exported = delegate->exports(3);
  if (c.road == LiveRoad::complete) {
    EXPECT_EQ(statistics.live_exports_given_up, 0);
  } else {
    EXPECT_EQ(statistics.live_exports_given_up, 3);
    EXPECT_THAT(log.logs(),
                ::testing::Contains(HasSubstr("The export of chunk 1 made while recording "
                                              "gave up")));
  }
  // Where the export made while recording gave up, the chunk is exported once recorded, as the
  // compressor does it.
  for (std::size_t n = 0; n < recorded.size(); ++n) {
    if (!std::filesystem::exists(exported[n])) {
      ASSERT_TRUE(MovieExporter::export_movie(recorded[n], exported[n]));
    }
  }
  EXPECT_THAT(SeamCheck::recording(recorded, exported, folder / "full.mp4"), IsEmpty());

  // Nothing recorded is lost or doubled: the sound lasts as long as the recording, which starts
  // with its first picture and leaves out the paused time.
  for (const auto& files : {recorded, exported}) {
    auto heard = HeardSound::of(files);
    ASSERT_TRUE(heard) << heard.error;
    EXPECT_NEAR(heard->seconds(), c.recorded, 1.0 / 30);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SeamSoundTest,
    ::testing::Values(
        SeamCase{"live_export_complete", LiveRoad::complete, 2.5, 0, 0, 0, 2.5},
        SeamCase{"given_up_at_start", LiveRoad::given_up_at_start, 2.5, 0, 0, 0, 2.5},
        SeamCase{"given_up_mid_chunk", LiveRoad::given_up_mid_chunk, 2.5, 0, 0, 0, 2.5},
        // Paused just before the first seam was due.
        SeamCase{"paused_across_a_seam", LiveRoad::complete, 3.0, 0.95, 1.45, 0, 2.5},
        SeamCase{"paused_across_a_seam_given_up", LiveRoad::given_up_at_start, 3.0, 0.95, 1.45, 0,
                 2.5},
        // The last chunk is short, and its pictures stop well before its sound does.
        SeamCase{"last_chunk_short_and_behind", LiveRoad::complete, 2.3, 0, 0, 2.15, 2.3},
        SeamCase{"last_chunk_short_and_behind_given_up", LiveRoad::given_up_at_start, 2.3, 0, 0,
                 2.15, 2.3}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
