// The screen recorder against a fake capture session that the test drives as the capture thread:
// configuration, texts, rotation, stop, cancel and the failure roads, deterministically.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/lib/config.h"
#include "platform/media/capture_source.h"
#include "tests/app/lib/recorder_fixture.h"
#include "tests/support/media/fake_capture_backend.h"

using namespace quorbly;
using namespace quorbly::test_support;
using platform::core::Rect;
using platform::media::MediaType;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Each test runs against a FakeCaptureBackend whose sessions the test drives by hand, playing the
// capture thread. Each call to start makes a fresh recorder.
class ScreenRecorderTest : public ::testing::Test, protected RecorderTestBase {
 protected:
  // Puts a support address into the service settings, so every failure text below ends with this
  // address and not the build's.
  ScreenRecorderTest() {
    ServiceSettings settings = Config::settings();
    settings.support_email = "help@example.org";
    Config::set_settings(settings);
  }
  // Puts the build's settings back so the changed address does not reach later tests.
  ~ScreenRecorderTest() override { Config::restore_build_settings(); }

  // Makes the recorder and starts it; the answer of the start callback.
  std::pair<bool, std::optional<std::string>> start(RecordingInputs inputs = {}) {
    // Replaces any earlier recorder, so a test may call start several times. Each call makes a new
    // recorder on the same backend.
    recorder = ScreenRecorder::create(screencast, events, *events, std::move(inputs), backend);
    std::optional<std::pair<bool, std::optional<std::string>>> answer;
    recorder->start_recording([&](bool ok, std::optional<std::string> error) {
      answer = std::make_pair(ok, std::move(error));
    });
    // With the fake backend the whole start, success or failure, is answered synchronously. The
    // portal, by contrast, answers later on the main loop.
    EXPECT_TRUE(answer) << "the callback is answered before start_recording returns";
    // The session the start just made. The tests then play the capture thread through it.
    session = backend->last_session();
    // A missing answer reads as a failed start with no text.
    return answer.value_or(std::make_pair(false, std::nullopt));
  }

  // Keeps the recorder's own events: every line not starting with "trace", plus the "trace
  // Started" lines that mark each new file. This way the expected lists do not depend on other
  // trace lines.
  std::vector<std::string> recorder_events() {
    std::vector<std::string> kept;
    for (auto& e : events->events()) {
      if (e.rfind("trace Started", 0) == 0 || e.rfind("trace", 0) != 0) kept.push_back(e);
    }
    return kept;
  }

  // Tests set its microphones and error fields before start to choose which step of the
  // configuration fails.
  std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
  std::shared_ptr<ScreenRecorder> recorder;
  // Null until start, then the backend's last session.
  FakeCaptureSession* session = nullptr;
};

// The tail of the microphone failure text, from the quote that closes the device name to the end
// with the support address. The test for a vanished microphone drops its first character because
// it writes the quote pair out itself.
const std::string kMicrophoneFailureEnd =
    "'. Try another input device or email help@example.org if the problem persists.";

}  // namespace

// The expected calls fix the order: inputs first, then the file output, then the session runs, and
// only then does recording into chunk 1 begin.
TEST_F(ScreenRecorderTest, StartsTheWholeScreenWithTheDefaultMicrophoneIntoChunkOne) {
  auto [ok, error] = start();
  EXPECT_TRUE(ok);
  EXPECT_FALSE(error);
  ASSERT_TRUE(session);
  EXPECT_THAT(session->calls,
              ElementsAre("add_screen_input", "add_audio_input built_in", "add_movie_file_output",
                          "start_running", "start_recording 1.mov"));
  // With no selected area the crop is the fake's whole screen of 1440 by 900.
  EXPECT_EQ(session->screen_input->crop, (Rect{0, 0, 1440, 900}));
  EXPECT_TRUE(session->screen_input->captures_cursor);
  // 1440 x 900 points at 11.1 bits per second per pixel.
  EXPECT_EQ(session->video_settings->width, 1440);
  EXPECT_EQ(session->video_settings->height, 900);
  EXPECT_EQ(session->video_settings->average_bit_rate, 14385600);
  EXPECT_EQ(session->video_settings->max_key_frame_interval, 60);
  EXPECT_EQ(session->video_settings->codec, "H264");
  EXPECT_THAT(events->events(),
              ElementsAre("trace Added microphone input: Built-in Microphone",
                          "trace Configured compression settings", "trace fake settings",
                          "trace Session configured with inputs and outputs. Attempting to start "
                          "recording now."));
  // Chunk files live under the home folder, in the folder of screencast 42, numbered from 1. The
  // chunks folder exists as soon as recording starts.
  EXPECT_EQ(session->current_file(), home_ / ".local/share/quorbly/captures/42/chunks/1.mov");
  EXPECT_TRUE(std::filesystem::is_directory(home_ / ".local/share/quorbly/captures/42/chunks"));
  EXPECT_TRUE(recorder->is_recording());
  // Nothing counts as recorded until a picture arrives.
  EXPECT_EQ(recorder->recorded_duration_in_seconds(), 0.0);
}

TEST_F(ScreenRecorderTest, ASelectedAreaSetsTheCropAndTheVideoSettings) {
  RecordingInputs inputs;
  inputs.selected_area = Rect{100, 50, 800, 600};
  ASSERT_TRUE(start(inputs).first);
  EXPECT_EQ(session->screen_input->crop, (Rect{100, 50, 800, 600}));
  EXPECT_EQ(session->video_settings->width, 800);
  EXPECT_EQ(session->video_settings->height, 600);
  // 800 × 600 = 480,000 pixels × 11.1 = 5,328,000, the same rate per pixel as the whole screen.
  EXPECT_EQ(session->video_settings->average_bit_rate, 5328000);
}

TEST_F(ScreenRecorderTest, AnAreaReachingPastTheScreenIsCutToTheScreen) {
  RecordingInputs inputs;
  inputs.selected_area = Rect{1240, 700, 400, 300};
  ASSERT_TRUE(start(inputs).first);
  // The right and bottom edges are pulled back to the screen: 1440 − 1240 = 200 wide and 900 − 700
  // = 200 high. The rate is 40,000 × 11.1 = 444,000.
  EXPECT_EQ(session->screen_input->crop, (Rect{1240, 700, 200, 200}));
  EXPECT_EQ(session->video_settings->width, 200);
  EXPECT_EQ(session->video_settings->height, 200);
  EXPECT_EQ(session->video_settings->average_bit_rate, 444000);
}

TEST_F(ScreenRecorderTest, AnAreaOffTheScreenOrTooSmallFailsToStart) {
  // Three refused areas: one starting right of the 1440-wide screen, one only 8 wide, and one with
  // a negative width. Each fails before the session runs.
  for (Rect area : {Rect{2000, 0, 300, 300}, Rect{10, 10, 8, 300}, Rect{0, 0, -5, 100}}) {
    RecordingInputs inputs;
    inputs.selected_area = area;
    auto [ok, error] = start(inputs);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "The screen recording failed to start. Please try again.");
    // session is the one made by this round's start, so each case is checked on its own session.
    EXPECT_THAT(session->calls, Not(Contains("start_running")));
  }
}

TEST_F(ScreenRecorderTest, NoAudioMeansNoMicrophone) {
  RecordingInputs inputs;
  inputs.uses_audio = false;
  ASSERT_TRUE(start(inputs).first);
  EXPECT_FALSE(session->audio_input);
  EXPECT_THAT(session->calls, Not(Contains(HasSubstr("add_audio_input"))));
}

TEST_F(ScreenRecorderTest, TheStoredMicrophoneIsUsed) {
  RecordingInputs inputs;
  inputs.audio_unique_id = "usb";
  ASSERT_TRUE(start(inputs).first);
  EXPECT_EQ(session->audio_input->unique_id, "usb");
  EXPECT_THAT(events->events(), Contains("trace Added microphone input: USB Microphone"));
}

TEST_F(ScreenRecorderTest, AStoredMicrophoneThatIsGoneFailsWithAnEmptyName) {
  RecordingInputs inputs;
  inputs.audio_unique_id = "unplugged";
  auto [ok, error] = start(inputs);
  EXPECT_FALSE(ok);
  // An id the backend no longer knows gives no device name, so the quotes stay empty. The text is
  // "name ''" followed by the shared tail without its opening quote.
  EXPECT_EQ(error, "Failed to configure audio input for device with name ''" +
                       kMicrophoneFailureEnd.substr(1));
}

// With no microphone the input screen offers only "No audio", and nothing is stored.
TEST_F(ScreenRecorderTest, NoMicrophoneAtAllAndNoneChosenRecordsWithoutSound) {
  // An empty microphone list with no id chosen is no failure: the recording starts with no audio
  // input at all.
  backend->microphones = {};
  ASSERT_TRUE(start().first);
  EXPECT_FALSE(session->audio_input);
  EXPECT_THAT(events->events(), Contains("trace No microphone: recording without sound"));
}

TEST_F(ScreenRecorderTest, AMicrophoneThatCannotBeOpenedFailsWithItsNameAndLogsTheError) {
  backend->audio_input_error = "Device or resource busy";
  auto [ok, error] = start();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "Failed to configure audio input for device with name 'Built-in Microphone" +
                       kMicrophoneFailureEnd);
  // The device's own error text goes to the log, while the user is shown only the device's name.
  EXPECT_THAT(events->events(), Contains("log Device or resource busy"));
  EXPECT_THAT(session->calls, Not(Contains("start_running")));
}

TEST_F(ScreenRecorderTest, ScreenOrOutputThatCannotBeAddedFailsToStart) {
  // Each error is cleared before the next is set, so each start fails at one step only.
  backend->screen_input_error = "no X display";
  EXPECT_EQ(start().second, "The screen recording failed to start. Please try again.");
  backend->screen_input_error.reset();
  backend->output_error = "bad settings";
  EXPECT_EQ(start().second, "The screen recording failed to start. Please try again.");
  backend->output_error.reset();
  backend->screen_error = "no screen";
  EXPECT_EQ(start().second, "The screen recording failed to start. Please try again.");
}

// 600 pictures give 20.0 seconds, so pictures come 30 a second. 600 + 600 + 150 = 1350 pictures
// make 45 seconds over three chunks.
TEST_F(ScreenRecorderTest, FortyFiveSecondsRotateEveryTwentySecondsWithOnlyTheLastChunkFinal) {
  ASSERT_TRUE(start().first);
  session->deliver_pictures(600);
  EXPECT_EQ(recorder->recorded_duration_in_seconds(), 20.0);
  session->deliver(MediaType::audio, 0.0);  // sound never switches files
  // Reaching 20 seconds does not rotate by itself: chunk 1 stays the file until the next picture
  // arrives.
  EXPECT_EQ(session->recorded_duration().file_number, 1);
  session->deliver_pictures(600);  // the first of them starts chunk 2
  session->deliver_pictures(150);  // chunk 3
  EXPECT_NEAR(recorder->recorded_duration_in_seconds(), 45.0, 1e-6);
  recorder->stop_recording();
  // The stop only takes effect when the session processes it as the capture thread would. The
  // final chunk and "completed" come from this call.
  session->process_stop();

  auto chunks = events->chunks();
  ASSERT_EQ(chunks.size(), 3u);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(chunks[n - 1]->chunk_number(), n);
    EXPECT_EQ(chunks[n - 1]->is_final_chunk(), n == 3);
    EXPECT_EQ(chunks[n - 1]->screencast_id(), "42");
    EXPECT_EQ(chunks[n - 1]->uncompressed_file_path(), recorder->file_for_chunk(n).string());
  }
  // Each chunk is handed over only once the next file has started, and only the last one carries
  // "final". "completed 42" follows the logged stop.
  EXPECT_THAT(
      recorder_events(),
      ElementsAre("trace Started recording to " + recorder->file_for_chunk(1).string(),
                  "log Recording started", "started", "chunk 1",
                  "trace Started recording to " + recorder->file_for_chunk(2).string(), "chunk 2",
                  "trace Started recording to " + recorder->file_for_chunk(3).string(),
                  "chunk 3 final", "log Recording stopped", "completed 42"));
  EXPECT_EQ(screencast->duration(), 45.0);
  EXPECT_FALSE(session->is_running());
}

TEST_F(ScreenRecorderTest, AStopBeforeTwentySecondsMakesOneFinalChunk) {
  ASSERT_TRUE(start().first);
  // 225 pictures at 30 a second are 7.5 seconds of pictures, yet the screencast's duration is
  // expected to be 7.0.
  session->deliver_pictures(225);
  recorder->stop_recording();
  // stop_recording only asks for the stop; the session keeps running until process_stop.
  EXPECT_TRUE(session->stop_requested());
  session->process_stop();
  EXPECT_THAT(recorder_events(), Contains("chunk 1 final"));
  EXPECT_EQ(events->chunks().size(), 1u);
  EXPECT_EQ(screencast->duration(), 7.0);
  EXPECT_THAT(events->events(), Contains("trace Stopping recording.."));
}

TEST_F(ScreenRecorderTest, RightAfterARotationTheRecordedTimeCountsTheEarlierChunks) {
  ASSERT_TRUE(start().first);
  session->deliver_pictures(600);
  // The picture that switches files: chunk 2 has nothing recorded before it is written.
  session->between_files = [&] { EXPECT_GE(recorder->recorded_duration_in_seconds(), 20.0); };
  session->deliver(MediaType::video, 0.0);
  EXPECT_EQ(session->recorded_duration().file_number, 2);
  // The new chunk holds nothing yet, while the total still counts chunk 1's 20 seconds.
  EXPECT_EQ(recorder->recorded_duration_for_this_chunk(), 0.0);
  // A stop now is a stop of a 20-second recording, not of one shorter than 3 seconds.
  EXPECT_EQ(recorder->recorded_duration_in_seconds(), 20.0);
}

TEST_F(ScreenRecorderTest, AStopWhileARotationFinishesTheEarlierFileLeavesOnlyTheNewFileFinal) {
  ASSERT_TRUE(start().first);
  session->deliver_pictures(600);
  // Another thread asks for the stop just as chunk 1 is being finished.
  session->between_files = [&] { recorder->stop_recording(); };
  session->deliver(MediaType::video, 1.0 / 30);
  session->between_files = nullptr;
  // A stop asked in the middle of a rotation is not carried out at once.
  EXPECT_THAT(recorder_events(), Not(Contains("log Recording stopped")));
  // No rotation once the stop is asked, however long the last file grows.
  session->deliver_pictures(750);
  // 750 pictures are 25 seconds, past the 20 that would open chunk 3 if no stop had been asked.
  EXPECT_THAT(session->calls, Not(Contains("start_recording 3.mov")));
  session->process_stop();
  EXPECT_THAT(recorder_events(), Contains("chunk 1"));
  EXPECT_THAT(recorder_events(), Contains("chunk 2 final"));
  auto chunks = events->chunks();
  // Exactly one chunk is final, so a stop landing while chunk 1 is being finished does not mark
  // chunk 1 final as well.
  EXPECT_EQ(
      std::count_if(chunks.begin(), chunks.end(), [](auto& c) { return c->is_final_chunk(); }), 1);
  EXPECT_THAT(recorder_events(), Contains("completed 42"));
}

// A cancel stops the session but hands over no chunk and sends no "completed"; the view returns to
// idle.
TEST_F(ScreenRecorderTest, ACancelHandsOverNothingAndReturnsToIdle) {
  ASSERT_TRUE(start().first);
  session->deliver_pictures(300);
  recorder->cancel_recording();
  EXPECT_THAT(events->events(), Contains("trace Cancelling recording.."));
  session->process_stop();
  EXPECT_TRUE(events->chunks().empty());
  EXPECT_THAT(recorder_events(), Contains("ReturnToIdleView"));
  EXPECT_THAT(recorder_events(), Not(Contains(HasSubstr("completed"))));
  EXPECT_FALSE(session->is_running());
}

TEST_F(ScreenRecorderTest, AWriteErrorTakesTheCrashRoadOnceWithItsText) {
  ASSERT_TRUE(start().first);
  // The controller cancels the recorder when it hears of the crash.
  events->on_crash = [&] { recorder->cancel_recording(); };
  // 150 pictures are 5 seconds, so no whole chunk exists. The failure is therefore a crash,
  // reported once even though the crash handler itself cancels the recorder.
  session->deliver_pictures(150);
  session->fail_writing("No space left on device");
  EXPECT_THAT(events->crash_messages(),
              ElementsAre("An unexpected error occured while recording your video to file. Try "
                          "recording a new one.\nDid this happen before? Email help@example.org"));
  EXPECT_TRUE(events->chunks().empty());
  const auto all = recorder_events();
  EXPECT_EQ(std::count(all.begin(), all.end(), "crashed 42"), 1);
  EXPECT_THAT(all, Contains("log Will finish recording because of error No space left on device"));
  EXPECT_THAT(all, Contains("ReturnToIdleView"));
  EXPECT_FALSE(session->is_running());
}

// With whole chunks written before the failure, they are the recording: the user is told why it
// stopped, and the interface is left to the controller, which ends it as a shorter recording. The
// file that failed holds pictures up to its last whole fragment: where the chunk handler can read
// them they are kept, as after a kill, and that chunk is the final one; otherwise the file goes at
// once (on a full disk its space is what the whole chunks need).
class WriteErrorAfterWholeChunksTest : public ScreenRecorderTest,
                                       public ::testing::WithParamInterface<bool> {};

TEST_P(WriteErrorAfterWholeChunksTest, CutsTheRecordingShortKeepingWhatCanBeRead) {
  const bool readable = GetParam();
  ASSERT_TRUE(start().first);
  events->on_crash = [&] { recorder->cancel_recording(); };
  // Whether the chunk handler can read the failed file is chosen by the test parameter.
  events->keeps_cut_chunks = readable;
  // The 601st picture opens chunk 2, so chunk 1 is a whole 20 seconds. The next 300 pictures give
  // chunk 2 ten seconds.
  session->deliver_pictures(601);  // chunk 2 has begun
  session->deliver_pictures(300);
  for (int number : {1, 2}) {
    // Placeholder files stand in for the movies so the test can see which files the failure
    // removes.
    std::filesystem::create_directories(recorder->file_for_chunk(number).parent_path());
    std::ofstream(recorder->file_for_chunk(number)) << "chunk " << number;
  }
  session->fail_writing("No space left on device");
  EXPECT_TRUE(std::filesystem::exists(recorder->file_for_chunk(1)));
  EXPECT_EQ(std::filesystem::exists(recorder->file_for_chunk(2)), readable);
  const auto all = recorder_events();
  // Readable: cut short after 2, chunk 2 handed over as final, and a duration above 29 (about 30).
  // Unreadable: after 1, chunk 2's file deleted, and a duration of 20.
  EXPECT_EQ(std::count(all.begin(), all.end(),
                       std::string("cut short 42 after ") + (readable ? "2" : "1")),
            1);
  EXPECT_THAT(all, Not(Contains(HasSubstr("crashed"))));
  EXPECT_THAT(all, Not(Contains("ReturnToIdleView")));
  EXPECT_THAT(events->crash_messages(),
              ElementsAre("Your recording stopped because it could not be written to disk (No "
                          "space left on device). What was recorded before that is kept and can "
                          "be shared."));
  const auto chunks = events->chunks();
  ASSERT_EQ(chunks.size(), readable ? 2u : 1u);
  if (readable) {
    EXPECT_EQ(chunks[1]->uncompressed_file_path(), recorder->file_for_chunk(2).string());
    EXPECT_TRUE(chunks[1]->is_final_chunk());
    EXPECT_GT(screencast->duration().value_or(0), 29.0);
  } else {
    EXPECT_EQ(screencast->duration(), 20.0);
  }
  EXPECT_FALSE(session->is_running());
}

// Names the two instances Readable and Unreadable instead of by index.
INSTANTIATE_TEST_SUITE_P(CutChunk, WriteErrorAfterWholeChunksTest, ::testing::Bool(),
                         [](const auto& readable) {
                           return std::string(readable.param ? "Readable" : "Unreadable");
                         });

// The desktop ending the screen's stream, or sending pictures that cannot be read, is no write
// error, and the user is told what it was.
struct ScreenFault {
  std::string name;
  std::string error;
  std::string message;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const ScreenFault& fault, std::ostream* out) {
  *out << fault.name;
}

class ScreenFaultTest : public ScreenRecorderTest,
                        public ::testing::WithParamInterface<ScreenFault> {};

TEST_P(ScreenFaultTest, CutsTheRecordingShortSayingSo) {
  ASSERT_TRUE(start().first);
  events->on_crash = [&] { recorder->cancel_recording(); };
  session->deliver_pictures(601);
  std::filesystem::create_directories(recorder->file_for_chunk(1).parent_path());
  std::ofstream(recorder->file_for_chunk(1)) << "chunk 1";
  // The fault arrives the way a write failure does. It still takes the cut-short road, with its
  // own text instead of the disk-error one.
  session->fail_writing(GetParam().error);
  EXPECT_THAT(recorder_events(), Contains("cut short 42 after 1"));
  EXPECT_THAT(events->crash_messages(), ElementsAre(GetParam().message));
  EXPECT_EQ(events->chunks().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Screen, ScreenFaultTest,
    ::testing::Values(
        ScreenFault{"SharingStopped", platform::media::kScreenSharingStopped,
                    "Your recording stopped because the desktop stopped sharing the screen. What "
                    "was recorded before that is kept and can be shared."},
        ScreenFault{"PicturesUnreadable",
                    std::string(platform::media::kScreenUnreadable) +
                        " (a buffer smaller than its picture)",
                    "Your recording stopped: The screen's pictures cannot be read (a buffer "
                    "smaller than its picture). What was recorded before that is kept and can be "
                    "shared."}),
    [](const auto& fault) { return fault.param.name; });

TEST_F(ScreenRecorderTest, AFileFinishedWithAnUnannouncedErrorStillReachesTheUser) {
  ASSERT_TRUE(start().first);
  session->deliver_pictures(150);
  // The session reports the failure only as the file ends.
  session->stop_recording();
  session->calls.clear();
  // The recorder is the session's file output delegate. The test calls its finish callback with an
  // error text, as the session would.
  auto delegate = std::static_pointer_cast<platform::media::FileOutputDelegate>(recorder);
  delegate->did_finish_recording(recorder->file_for_chunk(1), std::string("Input/output error"));
  const auto all = recorder_events();
  EXPECT_EQ(std::count(all.begin(), all.end(), "crashed 42"), 1);
  EXPECT_THAT(all, Contains("log Failed to write to file " + recorder->file_for_chunk(1).string() +
                            " - Input/output error"));
  EXPECT_THAT(all, Contains("ReturnToIdleView"));
  EXPECT_TRUE(events->chunks().empty());
}

TEST_F(ScreenRecorderTest, PauseAndResumeAreConfirmedByTheCapture) {
  ASSERT_TRUE(start().first);
  session->deliver_pictures(60);
  recorder->pause_recording();
  EXPECT_THAT(session->calls, Contains("pause_recording"));
  // Not paused until the capture confirms it.
  EXPECT_FALSE(events->saw("paused"));
  session->process_pause();
  EXPECT_TRUE(events->saw("paused"));
  session->deliver_pictures(60);  // nothing is recorded while paused
  // Only the first 60 pictures count: 60 at 30 a second is 2 seconds. The 60 delivered while
  // paused add nothing.
  EXPECT_EQ(recorder->recorded_duration_in_seconds(), 2.0);
  recorder->resume_recording();
  session->process_resume();
  EXPECT_TRUE(events->saw("resumed"));
  EXPECT_TRUE(recorder->is_recording());
}

TEST_F(ScreenRecorderTest, TheRecordingCompletesAfterItsOwnerLetGoOfTheRecorder) {
  ASSERT_TRUE(start().first);
  session->deliver_pictures(150);
  recorder->stop_recording();
  std::weak_ptr<ScreenRecorder> watch = recorder;
  recorder.reset();  // the controller clears its active recorder right after asking for the stop
  // Something besides the test keeps the recorder alive while its stop is pending, so the chunk
  // and the completion still arrive.
  ASSERT_FALSE(watch.expired());
  session->process_stop();
  EXPECT_THAT(recorder_events(), Contains("chunk 1 final"));
  EXPECT_THAT(recorder_events(), Contains("completed 42"));
  // Once the stop is processed, nothing holds the recorder any longer.
  EXPECT_TRUE(watch.expired());
}

TEST_F(ScreenRecorderTest, ARecorderThatNeverStartedIsNotKeptAlive) {
  backend->screen_error = "no screen";
  ASSERT_FALSE(start().first);
  std::weak_ptr<ScreenRecorder> watch = recorder;
  recorder.reset();
  // A failed start leaves no other owner, so the recorder goes away with the test's pointer.
  EXPECT_TRUE(watch.expired());
}
