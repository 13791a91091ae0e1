// The export made while a file is recorded, on a real capture session fed by synthetic sources.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/media/ffmpeg_capture_session.h"
#include "platform/media/live_export.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"
#include "tests/platform/media/recording_delegate.h"
#include "tests/support/child_process.h"
#include "tests/support/media/recorded_media.h"
#include "tests/support/media/synthetic_sources.h"

using namespace platform::media;
using namespace quorbly::test_support;

namespace {

// Holds the live exports' thread at its next picture until opened.
class Gate {
 public:
  void hold() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The synthetic sources deliver faster than real time, faster than an export keeps up with: unless
// a test is about falling behind, the export may queue everything.
FfmpegCaptureSession::Options patient() {
  FfmpegCaptureSession::Options options;
  options.live_export.max_lag_seconds = 1000;
  options.live_export.max_bytes = std::size_t{1} << 40;
  return options;
}

SyntheticSources::Options screen_of(int width, int height) {
  SyntheticSources::Options options;
  options.screen_width = width;
  options.screen_height = height;
  return options;
}

struct LiveRecording {
  LiveRecording(bool with_sound, double rotate_after,
                FfmpegCaptureSession::Options options = patient(), int width = 640,
                int height = 360)
      : folder(make_temp_dir("live-export")),
        sources(std::make_shared<SyntheticSources>(screen_of(width, height))),
        session(sources, std::move(options)),
        delegate(std::make_shared<RecordingDelegate>(folder, rotate_after)) {
    delegate->attach(&session);
    delegate->export_to(folder / "compressed");
    EXPECT_TRUE(session.add_screen_input(
        {{0, 0, static_cast<double>(width), static_cast<double>(height)}, true, 30}));
    if (with_sound) {
      EXPECT_TRUE(session.add_audio_input({"tone", "Tone", true}));
    }
    EXPECT_TRUE(
        session.add_movie_file_output(delegate, {"H264", width, height, width * height * 11, 2}));
    session.start_running();
  }
  // Delivers until `seconds` and waits until the capture has written every picture.
  void deliver_and_write(double seconds) {
    sources->deliver_until(seconds);
    const int pictures = static_cast<int>(std::ceil(seconds * 30 - 1e-9));
    ASSERT_TRUE(wait_until([&] { return session.statistics().frames_written >= pictures; }));
  }
  // Records `seconds`, stops and waits until `files` files are finished and exported (or not).
  void record(double seconds, int files) {
    session.start_recording(delegate->file(1));
    record_on(seconds, files);
  }
  // The same for a recording already started.
  void record_on(double seconds, int files) {
    sources->deliver_until(seconds);
    session.stop_recording();
    sources->deliver_until(seconds + 0.1);
    ASSERT_TRUE(wait_until([&] { return delegate->finished >= files; }));
    for (int n = 1; n <= files; ++n)
      LiveExport::wait_until_settled(delegate->exported(n));
  }
  int pictures_in(int number) const {
    auto packets = MediaProbe::packets(delegate->file(number));
    EXPECT_TRUE(packets) << packets.error;
    return packets
               ? static_cast<int>(std::count_if(packets->begin(), packets->end(),
                                                [](auto& p) { return p.type == MediaType::video; }))
               : 0;
  }

  std::filesystem::path folder;
  std::shared_ptr<SyntheticSources> sources;
  FfmpegCaptureSession session;
  std::shared_ptr<RecordingDelegate> delegate;
};

}  // namespace

// Every file of the recording has its export beside it once it is finished: what the exporter
// would have made of it (the picture, the sound, the index first, the file's length).
TEST(LiveExportTest, EachRecordedFileHasItsCompleteExport) {
  LiveRecording recording(true, 1.0);
  recording.record(2.5, 3);
  for (int n = 1; n <= 3; ++n) {
    const auto mov = recording.delegate->file(n);
    const auto mp4 = recording.delegate->exported(n);
    ASSERT_TRUE(std::filesystem::exists(mp4)) << n;
    EXPECT_FALSE(std::filesystem::exists(LiveExport::temporary_for(mp4))) << n;
    Status checked = MovieExporter::check_export(mov, mp4);
    EXPECT_TRUE(checked) << n << ": " << checked.error;
    auto sound = RecordedMedia::sound(mp4);
    ASSERT_TRUE(sound) << sound.error;
    EXPECT_NEAR(sound->frequency, 440.0, 5.0) << n;
    auto recorded = RecordedMedia::sound(mov);
    ASSERT_TRUE(recorded) << recorded.error;
    EXPECT_NEAR(sound->seconds, recorded->seconds, 0.03) << n;
  }
  const auto statistics = recording.session.statistics();
  EXPECT_EQ(statistics.live_exports_started, 3);
  EXPECT_EQ(statistics.live_exports_given_up, 0);
  EXPECT_EQ(statistics.frames_dropped, 0);
}

// The export keeps pace on a machine another program keeps busy: it keeps the capture's priority
// (at a lower one it got a tenth of a processor and gave up), as batch work that never cuts in
// on the capture waking up for a picture.
TEST(LiveExportTest, TheExportRunsAsBatchWorkAtTheCapturesPriority) {
  auto options = patient();
  auto policy = std::make_shared<std::atomic<int>>(-1);
  auto niceness = std::make_shared<std::atomic<int>>(-100);
  options.live_export.before_picture = [policy, niceness] {
    *policy = ::sched_getscheduler(0);
    *niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  };
  const int own_niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  LiveRecording recording(false, 20.0, std::move(options));
  recording.record(0.5, 1);
  EXPECT_TRUE(std::filesystem::exists(recording.delegate->exported(1)));
  EXPECT_EQ(policy->load(), SCHED_BATCH);
  EXPECT_EQ(niceness->load(), own_niceness);
}

TEST(LiveExportTest, ASilentRecordingHasASilentExport) {
  LiveRecording recording(false, 20.0);
  recording.record(1.0, 1);
  const auto mp4 = recording.delegate->exported(1);
  Status checked = MovieExporter::check_export(recording.delegate->file(1), mp4);
  EXPECT_TRUE(checked) << checked.error;
  auto info = MediaProbe::probe(mp4);
  ASSERT_TRUE(info) << info.error;
  EXPECT_FALSE(info->audio);
}

// An export held back fills its queue: it gives up and leaves nothing, the recorded file gets
// every picture, and the next file is exported afresh.
TEST(LiveExportTest, AnExportThatFallsBehindGivesUpAloneAndTheNextFileTriesAgain) {
  auto gate = std::make_shared<Gate>();
  auto exported_pictures = std::make_shared<std::atomic<int>>(0);
  FfmpegCaptureSession::Options options;
  options.live_export.max_lag_seconds = 0.3;
  options.live_export.before_picture = [gate, exported_pictures] {
    gate->hold();
    ++*exported_pictures;
  };
  LiveRecording recording(true, 1.0, options);
  recording.session.start_recording(recording.delegate->file(1));
  recording.sources->deliver_until(0.5);
  ASSERT_TRUE(
      wait_until([&] { return recording.session.statistics().live_exports_given_up == 1; }));
  gate->open();
  LiveExport::wait_until_settled(recording.delegate->exported(1));
  // The second file comes no faster than its export takes it, as a real screen's would.
  recording.sources->deliver_until(1.0);
  const int before = exported_pictures->load();
  for (int step = 1; step <= 10; ++step) {
    recording.sources->deliver_until(1.0 + step * 0.1);
    ASSERT_TRUE(wait_until([&] { return *exported_pictures >= before + step * 3 - 3; }));
  }
  recording.session.stop_recording();
  recording.sources->deliver_until(2.1);
  ASSERT_TRUE(wait_until([&] { return recording.delegate->finished >= 2; }));
  LiveExport::wait_until_settled(recording.delegate->exported(1));
  LiveExport::wait_until_settled(recording.delegate->exported(2));

  EXPECT_FALSE(std::filesystem::exists(recording.delegate->exported(1)));
  EXPECT_FALSE(std::filesystem::exists(LiveExport::temporary_for(recording.delegate->exported(1))));
  EXPECT_EQ(recording.pictures_in(1), 30);
  EXPECT_EQ(recording.pictures_in(2), 30);
  auto info = MediaProbe::probe(recording.delegate->file(1));
  ASSERT_TRUE(info && info->audio);
  EXPECT_NEAR(info->duration, 1.0, kFrame);

  Status checked =
      MovieExporter::check_export(recording.delegate->file(2), recording.delegate->exported(2));
  EXPECT_TRUE(checked) << checked.error;
  const auto statistics = recording.session.statistics();
  EXPECT_EQ(statistics.live_exports_started, 2);
  EXPECT_EQ(statistics.live_exports_given_up, 1);
  EXPECT_EQ(statistics.frames_dropped, 0);
}

// An export that cannot be written gives up; the recording goes on untouched.
TEST(LiveExportTest, AnExportThatCannotBeWrittenLeavesTheRecordingAlone) {
  LiveRecording recording(true, 20.0);
  std::filesystem::remove_all(recording.folder / "compressed");
  recording.record(1.0, 1);
  EXPECT_EQ(recording.delegate->events(),
            (std::vector<std::string>{"started 1.mov", "finished 1.mov"}));
  EXPECT_EQ(recording.pictures_in(1), 30);
  EXPECT_FALSE(std::filesystem::exists(recording.folder / "compressed"));
}

namespace {

// The queue's limits, each reached by an export held back at its first picture while the capture
// goes on.
struct QueueBound {
  const char* name;
  double max_lag_seconds;
  std::size_t max_bytes;
  int width, height;
  double fits;       // seconds recorded that the queue still holds
  double overflows;  // seconds recorded that it cannot hold
};

void PrintTo(const QueueBound& c, std::ostream* os) {
  *os << c.name;
}

constexpr std::size_t kBytes360p = 640 * 360 * 3 / 2;
constexpr std::size_t kBytes720p = 1280 * 720 * 3 / 2;
constexpr std::size_t kUnbounded = std::size_t{1} << 40;

class LiveExportQueueTest : public ::testing::TestWithParam<QueueBound> {};

}  // namespace

TEST_P(LiveExportQueueTest, AnExportGivesUpOnlyPastItsQueuesBound) {
  const QueueBound& c = GetParam();
  auto gate = std::make_shared<Gate>();
  FfmpegCaptureSession::Options options;
  options.live_export.max_lag_seconds = c.max_lag_seconds;
  options.live_export.max_bytes = c.max_bytes;
  options.live_export.before_picture = [gate] { gate->hold(); };
  LiveRecording recording(false, 20.0, options, c.width, c.height);
  recording.session.start_recording(recording.delegate->file(1));
  recording.deliver_and_write(c.fits);
  EXPECT_EQ(recording.session.statistics().live_exports_given_up, 0);
  recording.sources->deliver_until(c.overflows);
  ASSERT_TRUE(
      wait_until([&] { return recording.session.statistics().live_exports_given_up == 1; }));
  gate->open();
  recording.session.stop_recording();
  recording.sources->deliver_until(c.overflows + 0.1);
  ASSERT_TRUE(wait_until([&] { return recording.delegate->finished >= 1; }));
  LiveExport::wait_until_settled(recording.delegate->exported(1));
  EXPECT_FALSE(std::filesystem::exists(recording.delegate->exported(1)));
  EXPECT_EQ(recording.pictures_in(1), static_cast<int>(std::ceil(c.overflows * 30 - 1e-9)));
  EXPECT_EQ(recording.session.statistics().frames_dropped, 0);
}

// Seconds behind, and memory; a 1080p capture's pictures are queued at the export's 720p (the
// queue holds a dozen of those, which would not hold two captured pictures).
INSTANTIATE_TEST_SUITE_P(
    Limits, LiveExportQueueTest,
    ::testing::Values(QueueBound{"lag", 0.5, kUnbounded, 640, 360, 0.3, 0.8},
                      QueueBound{"bytes", 1000, kBytes360p * 12 + 4096, 640, 360, 0.2, 0.6},
                      QueueBound{"bytes_of_scaled_pictures", 1000, kBytes720p * 12 + 4096, 1920,
                                 1080, 0.2, 0.6}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// An export held back past the lag at which it hurries takes the faster preset, and still comes
// out whole (a switch halfway through a file: ExportWriterPresetTest).
TEST(LiveExportTest, AnExportThatFallsBehindHurriesAndStillComesOutWhole) {
  auto gate = std::make_shared<Gate>();
  FfmpegCaptureSession::Options options = patient();
  options.live_export.hurry_lag_seconds = 0.2;
  options.live_export.before_picture = [gate] { gate->hold(); };
  LiveRecording recording(false, 20.0, options);
  recording.session.start_recording(recording.delegate->file(1));
  recording.deliver_and_write(0.5);
  gate->open();
  recording.record_on(1.5, 1);

  const auto mp4 = recording.delegate->exported(1);
  Status checked = MovieExporter::check_export(recording.delegate->file(1), mp4);
  EXPECT_TRUE(checked) << checked.error;
  auto packets = MediaProbe::packets(mp4);
  ASSERT_TRUE(packets) << packets.error;
  EXPECT_EQ(packets->size(), 45u);
  auto last = RecordedMedia::picture(mp4, -1);
  EXPECT_TRUE(last) << last.error;
  const auto statistics = recording.session.statistics();
  EXPECT_GE(statistics.live_export_catch_ups, 1);
  EXPECT_EQ(statistics.live_exports_given_up, 0);
}
