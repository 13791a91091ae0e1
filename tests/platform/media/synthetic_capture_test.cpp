// The capture session on synthetic sources: the real time ordering, encoders, muxer and rotation,
// fed as fast as the encoder allows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/media/ffmpeg_capture_session.h"
#include "platform/media/h264_encoder.h"
#include "platform/media/media_probe.h"
#include "tests/platform/media/recording_delegate.h"
#include "tests/support/child_process.h"
#include "tests/support/media/recorded_media.h"
#include "tests/support/media/synthetic_sources.h"
#include "tests/support/media/test_movie_writer.h"

using namespace platform::media;
using platform::core::Rect;
using namespace quorbly::test_support;
using ::testing::ElementsAre;

namespace {

// Builds a session on synthetic sources with the screen crop at 30 pictures a second, an optional
// tone microphone and one H264 file output at the recording settings, and starts it running; tests
// then move the capture clock with record_until. Members are declared in construction order: the
// session is built from the sources, and the delegate is attached to the session.
struct SyntheticRecording {
  explicit SyntheticRecording(bool with_sound, double rotate_after = 20.0,
                              Rect crop = {0, 0, 640, 360})
      : folder(make_temp_dir("synthetic-capture")),
        sources(std::make_shared<SyntheticSources>()),
        session(sources),
        delegate(std::make_shared<RecordingDelegate>(folder, rotate_after)) {
    delegate->attach(&session);
    EXPECT_TRUE(session.add_screen_input({crop, true, 30}));
    if (with_sound) {
      EXPECT_TRUE(session.add_audio_input({"tone", "Tone", true}));
    }
    const int w = static_cast<int>(crop.width);
    const int h = static_cast<int>(crop.height);
    // The bit-rate ceiling scales with the picture: the crop's pixel count times
    // kRecordingBitsPerPixel, rounded, so 640 by 360 gives 230400 times that constant.
    EXPECT_TRUE(session.add_movie_file_output(
        delegate, {"H264", w, h, std::llround(w * h * encoder_settings::kRecordingBitsPerPixel),
                   encoder_settings::kRecordingMaxKeyFrameIntervalFrames}));
    session.start_running();
  }

  // The synthetic sources deliver samples up to `seconds` of the capture clock, as fast as the
  // encoder allows.
  void record_until(double seconds) { sources->deliver_until(seconds); }
  // A whole recording of one file: start, `seconds` of samples, stop.
  bool record_one_file(double seconds) {
    session.start_recording(delegate->file(1));
    record_until(seconds);
    session.stop_recording();
    // A tenth of a second of samples past the stop lets the session see that the stop lies before
    // them, so the file can be finished.
    record_until(seconds + 0.1);
    return wait_finished(1);
  }
  // finished is counted in did_finish_recording; false means wait_until gave up first.
  bool wait_finished(int count) {
    return wait_until([&] { return delegate->finished >= count; });
  }

  std::filesystem::path folder;
  std::shared_ptr<SyntheticSources> sources;
  FfmpegCaptureSession session;
  std::shared_ptr<RecordingDelegate> delegate;
};

// A failed probe is a non-fatal failure that returns 0, so a caller adding up durations goes on
// and fails on the sum.
double duration_of(const std::filesystem::path& file) {
  auto info = MediaProbe::probe(file);
  EXPECT_TRUE(info) << info.error;
  return info ? info->duration : 0;
}

}  // namespace

// The rotation at the session's level, on a short scale (files of 2 seconds); the recorder's own
// 20-second rotation over 45 seconds is tested with the recorder.
TEST(SyntheticCaptureTest, RotatedFilesStartWithAKeyFrameAndAddUpToTheRecording) {
  // Rotating after 2 seconds over 4.5 seconds of capture gives files of 2, 2 and 0.5 seconds, and
  // at 30 a second 135 pictures in all.
  SyntheticRecording recording(true, 2.0);
  recording.session.start_recording(recording.delegate->file(1));
  recording.record_until(4.5);
  recording.session.stop_recording();
  // The extra 0.2 seconds carry the capture past the stop so that the third file finishes.
  recording.record_until(4.7);
  ASSERT_TRUE(recording.wait_finished(3));
  recording.session.stop_running();

  // The delegate hears each file finished before the next one is started.
  EXPECT_THAT(recording.delegate->events(),
              ElementsAre("started 1.mov", "finished 1.mov", "started 2.mov", "finished 2.mov",
                          "started 3.mov", "finished 3.mov"));
  double total = 0;
  int pictures = 0;
  for (int n = 1; n <= 3; ++n) {
    const auto file = recording.delegate->file(n);
    auto packets = MediaProbe::packets(file);
    ASSERT_TRUE(packets) << packets.error;
    ASSERT_FALSE(packets->empty());
    // The first picture of every file is a key frame at time zero.
    auto first_picture = std::find_if(packets->begin(), packets->end(),
                                      [](auto& p) { return p.type == MediaType::video; });
    ASSERT_NE(first_picture, packets->end());
    // Each file can be decoded on its own: its first picture needs no earlier one.
    EXPECT_TRUE(first_picture->key) << n;
    EXPECT_NEAR(first_picture->time, 0.0, 1e-6) << n;
    pictures += static_cast<int>(std::count_if(packets->begin(), packets->end(),
                                               [](auto& p) { return p.type == MediaType::video; }));
    total += duration_of(file);
    auto sound = RecordedMedia::sound(file);
    ASSERT_TRUE(sound) << sound.error;
    EXPECT_NEAR(sound->frequency, 440.0, 5.0) << n;
  }
  EXPECT_NEAR(duration_of(recording.delegate->file(1)), 2.0, kFrame);
  EXPECT_NEAR(duration_of(recording.delegate->file(2)), 2.0, kFrame);
  EXPECT_NEAR(total, 4.5, kFrame);
  // Every picture made went into exactly one file.
  EXPECT_EQ(pictures, 135);
}

// The recorded file is an intermediate that must stay cheap to write: the quickest preset at a
// constant quality, under the bit rate asked for, with a key frame every two seconds. x264 writes
// the settings it ran with into its first picture (a recording's encoder spends that one on its
// warm-up, so a writer with an encoder of its own shows them).
TEST(SyntheticCaptureTest, TheFileIsEncodedWithTheRecordingSettings) {
  const auto file = make_temp_dir("recording-settings") / "1.mov";
  auto movie = TestMovieWriter::open(file, 640, 360, false);
  ASSERT_TRUE(movie) << movie.error;
  ASSERT_TRUE((*movie)->write_until(0.5));
  ASSERT_TRUE((*movie)->finish());
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Settings are matched as whole words between spaces, so "keyint=N" cannot match inside
  // "min_keyint=N".
  const auto has = [&](const std::string& setting) {
    return bytes.find(" " + setting + " ") != std::string::npos;
  };
  const int interval = encoder_settings::kRecordingMaxKeyFrameIntervalFrames;
  EXPECT_TRUE(has("keyint=" + std::to_string(interval)));
  EXPECT_TRUE(has("rc=crf"));
  // kRecordingCrf is an integer, while x264 writes the rate factor with one decimal, hence the
  // appended ".0".
  EXPECT_TRUE(has("crf=" + std::to_string(encoder_settings::kRecordingCrf) + ".0"));
  const long long ceiling = std::llround(640 * 360 * encoder_settings::kRecordingBitsPerPixel);
  // x264 writes vbv_maxrate in kilobits a second; the ceiling is in bits a second, so it is
  // divided by 1000 and the remainder dropped.
  EXPECT_TRUE(has("vbv_maxrate=" + std::to_string(ceiling / 1000)));
  // The ultrafast preset's marks: no CABAC, no deblocking, the plainest motion search.
  ASSERT_EQ(std::string(encoder_settings::kRecordingPreset), "ultrafast");
  EXPECT_TRUE(has("cabac=0"));
  EXPECT_TRUE(has("deblock=0:0:0"));
  EXPECT_TRUE(has("me=dia"));
  EXPECT_TRUE(has("subme=0"));
  // Every picture leaves the encoder as it comes: no look-ahead, no reordering.
  EXPECT_TRUE(has("rc_lookahead=0"));
  EXPECT_TRUE(has("bframes=0"));
}

// A recording's files have a key frame at their start and every two seconds after it.
TEST(SyntheticCaptureTest, ARecordedFileHasAKeyFrameEveryTwoSeconds) {
  SyntheticRecording recording(false);
  ASSERT_TRUE(recording.record_one_file(2.5));
  recording.session.stop_running();
  auto packets = MediaProbe::packets(recording.delegate->file(1));
  ASSERT_TRUE(packets) << packets.error;
  std::vector<int> key_pictures;
  int picture = 0;
  for (const auto& packet : *packets) {
    if (packet.type != MediaType::video) continue;
    if (packet.key) key_pictures.push_back(picture);
    ++picture;
  }
  // 2.5 seconds at 30 pictures a second.
  EXPECT_EQ(picture, 75);
  // Only two key pictures among the 75: the one after kRecordingMaxKeyFrameIntervalFrames would
  // fall past the file's end.
  EXPECT_THAT(key_pictures, ElementsAre(0, encoder_settings::kRecordingMaxKeyFrameIntervalFrames));
}

// The encoder made ahead of the files goes with the session's stop, not when the session itself
// goes: a stopped recording's session may be kept a while, and a 1080p encoder holds some 60 MB.
TEST(SyntheticCaptureTest, AStoppedSessionHoldsNoEncoder) {
  // A process-wide count of open encoders, taken before the session exists, so only this session's
  // encoders make a difference.
  const int before = H264Encoder::open_encoders();
  SyntheticRecording recording(true);
  ASSERT_TRUE(recording.record_one_file(1.0));
  recording.session.stop_running();
  // Checked while `recording` and its session still exist: stop_running alone must have closed the
  // encoder.
  EXPECT_EQ(H264Encoder::open_encoders(), before);
}

TEST(SyntheticCaptureTest, PausedTimeIsLeftOutOfTheFileAndTheRecordedDuration) {
  SyntheticRecording recording(true);
  recording.session.start_recording(recording.delegate->file(1));
  recording.record_until(5.0);
  recording.session.pause_recording();
  recording.record_until(8.0);
  // The pause takes effect on the capture's side as the samples up to 8.0 go through; waiting for
  // is_paused makes sure it landed before the resume is asked.
  ASSERT_TRUE(wait_until([&] { return recording.session.is_paused(); }));
  recording.session.resume_recording();
  recording.record_until(12.0);
  ASSERT_TRUE(wait_until([&] { return !recording.session.is_paused(); }));
  recording.session.stop_recording();
  recording.record_until(12.5);
  ASSERT_TRUE(recording.wait_finished(1));

  EXPECT_THAT(recording.delegate->events(),
              ElementsAre("started 1.mov", "paused 1.mov", "resumed 1.mov", "finished 1.mov"));
  // 5 seconds before the pause and 4 after the resume make 9 seconds, and 270 pictures give or
  // take one.
  EXPECT_NEAR(recording.session.recorded_duration().seconds, 9.0, kFrame);
  EXPECT_NEAR(duration_of(recording.delegate->file(1)), 9.0, kFrame);
  auto packets = MediaProbe::packets(recording.delegate->file(1));
  ASSERT_TRUE(packets);
  const auto pictures = std::count_if(packets->begin(), packets->end(),
                                      [](auto& p) { return p.type == MediaType::video; });
  EXPECT_NEAR(static_cast<double>(pictures), 9.0 * 30, 1.0);
  auto sound = RecordedMedia::sound(recording.delegate->file(1));
  ASSERT_TRUE(sound);
  EXPECT_NEAR(sound->seconds, 9.0, 0.05);
}

TEST(SyntheticCaptureTest, WithoutAMicrophoneTheFileHasNoSound) {
  SyntheticRecording recording(false);
  ASSERT_TRUE(recording.record_one_file(3.0));
  auto info = MediaProbe::probe(recording.delegate->file(1));
  ASSERT_TRUE(info) << info.error;
  ASSERT_TRUE(info->video);
  EXPECT_EQ(info->video->codec, "h264");
  EXPECT_EQ(info->video->width, 640);
  EXPECT_EQ(info->video->height, 360);
  // No audio input was added, so the file has no sound stream at all rather than a silent one.
  EXPECT_FALSE(info->audio);
  EXPECT_NEAR(info->duration, 3.0, kFrame);
}

TEST(SyntheticCaptureTest, RecordedDurationFollowsTheFileBeingWritten) {
  SyntheticRecording recording(true, 2.0);
  // Before any recording the file number is 0, which RecordingDelegate's rotation check treats as
  // nothing to rotate.
  EXPECT_EQ(recording.session.recorded_duration().file_number, 0);
  EXPECT_FALSE(recording.session.is_recording());
  recording.session.start_recording(recording.delegate->file(1));
  EXPECT_TRUE(recording.session.is_recording());
  recording.record_until(1.0);
  // Waits rather than checking at once: the last pictures before 1.0 may still be on their way
  // through the session.
  ASSERT_TRUE(wait_until([&] { return recording.session.recorded_duration().seconds >= 0.9; }));
  EXPECT_EQ(recording.session.recorded_duration().file_number, 1);
  recording.record_until(3.0);
  // With rotation at 2 seconds, samples up to 3.0 make the delegate start file 2.
  ASSERT_TRUE(wait_until([&] { return recording.session.recorded_duration().file_number == 2; }));
  recording.session.stop_recording();
  recording.record_until(3.5);
  ASSERT_TRUE(recording.wait_finished(2));
  // Once is_recording is false the last file is done; it ran from the rotation near 2.0 to the
  // stop at 3.0, about one second.
  ASSERT_TRUE(wait_until([&] { return !recording.session.is_recording(); }));
  // The last file's length stays readable after it is finished.
  EXPECT_NEAR(recording.session.recorded_duration().seconds, 1.0, 0.05);
  EXPECT_EQ(recording.session.recorded_duration().file_number, 2);
}

TEST(SyntheticCaptureTest, StoppingBeforeAnyPictureReportsThatNothingWasCaptured) {
  SyntheticRecording recording(false);
  recording.session.start_recording(recording.delegate->file(1));
  // Stopped before any sample arrived, so the half second delivered afterwards all lies after the
  // stop.
  recording.session.stop_recording();
  recording.record_until(0.5);
  ASSERT_TRUE(recording.wait_finished(1));
  // The only event is the finish with its reason: no started event comes, and no file is left on
  // disk.
  EXPECT_THAT(recording.delegate->events(),
              ElementsAre("finished 1.mov with Nothing was captured"));
  EXPECT_FALSE(std::filesystem::exists(recording.delegate->file(1)));
}

TEST(SyntheticCaptureTest, AFileThatCannotBeWrittenEndsTheRecordingWithItsError) {
  // Files rotate every second, so file 2 is due within the 3 seconds delivered; writes to
  // /dev/full fail as on a full disk, so file 1 is written and file 2 fails.
  SyntheticRecording recording(false, 1.0);
  // The second file lands on a device that is always full.
  std::filesystem::create_symlink("/dev/full", recording.delegate->file(2));
  recording.session.start_recording(recording.delegate->file(1));
  recording.record_until(3.0);
  ASSERT_TRUE(recording.wait_finished(2));
  const auto events = recording.delegate->events();
  // The file's header waits for its first fragment, which the device refuses.
  ASSERT_EQ(events.size(), 5u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[0], "started 1.mov");
  EXPECT_EQ(events[1], "finished 1.mov");
  EXPECT_EQ(events[2], "started 2.mov");
  EXPECT_THAT(events[3], ::testing::StartsWith("will finish 2.mov because Cannot write"));
  EXPECT_THAT(events[4], ::testing::StartsWith("finished 2.mov with Cannot write"));
  ASSERT_TRUE(wait_until([&] { return !recording.session.is_recording(); }));
  // Nothing more is written after the error.
  recording.record_until(4.0);
  // Pictures keep coming after the error, yet no third file appears.
  EXPECT_FALSE(std::filesystem::exists(recording.delegate->file(3)));
}

TEST(SyntheticCaptureTest, AMissingFolderIsAWriteError) {
  SyntheticRecording recording(false);
  // The folder `gone` is never created, so the file cannot be opened.
  recording.session.start_recording(recording.folder / "gone" / "1.mov");
  recording.record_until(1.0);
  ASSERT_TRUE(recording.wait_finished(1));
  const auto events = recording.delegate->events();
  // Only two events: with no file opened, no started event comes before the failure.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_THAT(events[0], ::testing::StartsWith("will finish 1.mov because Cannot create"));
  EXPECT_THAT(events[1], ::testing::StartsWith("finished 1.mov with Cannot create"));
}

TEST(SyntheticCaptureTest, ABrokenScreenEndsTheFileWithTheError) {
  SyntheticRecording recording(false);
  recording.session.start_recording(recording.delegate->file(1));
  recording.record_until(1.0);
  recording.sources->break_screen("The display went away");
  ASSERT_TRUE(recording.wait_finished(1));
  // The broken screen's error text reaches both finishing events unchanged.
  EXPECT_THAT(recording.delegate->events(),
              ElementsAre("started 1.mov", "will finish 1.mov because The display went away",
                          "finished 1.mov with The display went away"));
}

TEST(SyntheticCaptureTest, TheCropIsGrabbedWhereAskedAndSetsThePictureSize) {
  // 640x360 screen; 200x100 points from 100 right and 50 up of the bottom-left corner.
  SyntheticRecording recording(false, 20.0, {100, 50, 200, 100});
  // Points count up from the bottom, pixels down from the top: 360 - 50 - 100 = 210 rows below the
  // top edge.
  EXPECT_EQ(recording.sources->grabbed_area(), (PixelRect{100, 210, 200, 100}));
  ASSERT_TRUE(recording.record_one_file(1.0));
  auto info = MediaProbe::probe(recording.delegate->file(1));
  ASSERT_TRUE(info && info->video);
  EXPECT_EQ(info->video->width, 200);
  EXPECT_EQ(info->video->height, 100);
}

TEST(SyntheticCaptureTest, AnAreaOffTheScreenCannotBeAdded) {
  auto sources = std::make_shared<SyntheticSources>();
  FfmpegCaptureSession session(sources);
  // The area starts at x 700, beyond the 640-wide synthetic screen.
  EXPECT_FALSE(session.add_screen_input({{700, 0, 100, 100}, true, 30}));
  auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("unused"), 0);
  // Without a screen input there is no output either.
  EXPECT_FALSE(session.add_movie_file_output(delegate, {"H264", 100, 100, 100000, 2}));
  EXPECT_TRUE(session.add_screen_input({{0, 0, 640, 360}, true, 30}));
  // An 8-by-8 picture is refused, then a ProRes codec; the same request in H264 at the screen's
  // size is accepted.
  EXPECT_FALSE(session.add_movie_file_output(delegate, {"H264", 8, 8, 100000, 2}));
  EXPECT_FALSE(session.add_movie_file_output(delegate, {"ProRes", 640, 360, 100000, 2}));
  EXPECT_TRUE(session.add_movie_file_output(delegate, {"H264", 640, 360, 100000, 2}));
}

TEST(SyntheticCaptureTest, AMicrophoneThatCannotBeOpenedIsNotAdded) {
  auto sources = std::make_shared<SyntheticSources>();
  // The synthetic sources refuse the microphone with this identifier, so opening it fails as an
  // unplugged device would.
  sources->refuse_microphone("unplugged");
  FfmpegCaptureSession session(sources);
  Status status = session.add_audio_input({"unplugged", "USB microphone", false});
  EXPECT_FALSE(status);
  EXPECT_EQ(status.error, "No such microphone");
}

namespace {
// Counts this process's open descriptors on Linux; the iterator's own descriptor is counted in
// every call alike, so counts taken before and after compare.
int open_descriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}
}  // namespace

TEST(SyntheticCaptureTest, AHundredChunksLeaveNothingOpen) {
  const int before = open_descriptors();
  {
    SyntheticSources::Options options;
    options.screen_width = 64;
    options.screen_height = 64;
    auto sources = std::make_shared<SyntheticSources>(options);
    FfmpegCaptureSession session(sources);
    const auto folder = make_temp_dir("hundred-chunks");
    // Rotating every 0.1 seconds over 10 seconds makes 100 files of 3 pictures each at 30 a
    // second.
    auto delegate = std::make_shared<RecordingDelegate>(folder, 0.1);
    delegate->attach(&session);
    ASSERT_TRUE(session.add_screen_input({{0, 0, 64, 64}, true, 30}));
    ASSERT_TRUE(session.add_audio_input({"tone", "Tone", true}));
    ASSERT_TRUE(session.add_movie_file_output(delegate, {"H264", 64, 64, 64 * 64 * 11, 2}));
    session.start_running();
    session.start_recording(delegate->file(1));
    sources->deliver_until(10.0);
    session.stop_recording();
    sources->deliver_until(10.2);
    ASSERT_TRUE(wait_until([&] { return delegate->finished >= 100; }));
    session.stop_running();
    EXPECT_EQ(delegate->finished, 100);
    // The first, a middle and the last file are each a whole movie with both streams.
    for (int n : {1, 50, 100}) {
      auto info = MediaProbe::probe(delegate->file(n));
      EXPECT_TRUE(info && info->video && info->audio) << n;
    }
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(SyntheticCaptureTest, ASessionDroppedInItsOwnCallbackFinishesCleanly) {
  // The recorder's owner may let go of it (and its session) while the last file is reported.
  struct DroppingDelegate : RecordingDelegate {
    using RecordingDelegate::RecordingDelegate;
    void did_finish_recording(const std::filesystem::path& file,
                              const std::optional<std::string>& error) override {
      // The delegate outlives the reset: the test's shared_ptr keeps it alive while this callback
      // runs.
      owner->reset();
      dropped = true;
      RecordingDelegate::did_finish_recording(file, error);
    }
    std::unique_ptr<FfmpegCaptureSession>* owner = nullptr;
    std::atomic<bool> dropped{false};
  };
  auto sources = std::make_shared<SyntheticSources>();
  auto session = std::make_unique<FfmpegCaptureSession>(sources);
  // rotate_after 0 turns rotation off, and the delegate is never attached, so the recording stays
  // one file.
  auto delegate = std::make_shared<DroppingDelegate>(make_temp_dir("dropped"), 0);
  delegate->owner = &session;
  ASSERT_TRUE(session->add_screen_input({{0, 0, 640, 360}, true, 30}));
  ASSERT_TRUE(session->add_movie_file_output(delegate, {"H264", 640, 360, 1000000, 2}));
  session->start_running();
  session->start_recording(delegate->file(1));
  sources->deliver_until(1.0);
  session->stop_recording();
  sources->deliver_until(1.1);
  EXPECT_TRUE(wait_until([&] { return delegate->dropped.load(); }));
  // The finish is counted after the reset, so 1 shows the callback ran to its end with its session
  // gone.
  EXPECT_EQ(delegate->finished, 1);
}
