/*
 * Tests the recording controller alone, with every collaborator a fake, on a virtual event loop
 * where the test answers the web service and plays the capture thread. Tests build recordings with
 * start, stop and complete_recording, then check what the fakes saw: notifications posted,
 * clipboard writes, list entries, alerts, awake activities and chunks handed to the fake upload
 * client. The journal vector is filled by both the sharing notice and the web service's completion
 * hook, so it shows the order of sharing and the done report. fail_upload_for_good fails each
 * retry of a chunk in turn until its uploader stops.
 */
#include "app/controllers/recording_controller.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/controllers/interface_state.h"
#include "app/controllers/screencasts_controller.h"
#include "app/lib/notifications.h"
#include "app/lib/recording_journal.h"
#include "app/lib/video_uploader.h"
#include "app/models/screencast.h"
#include "platform/core/notification_center.h"
#include "tests/app/controllers/controller_fakes.h"
#include "tests/app/controllers/pipeline_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/core/memory_pasteboard.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/media/fake_capture_backend.h"

namespace quorbly {
namespace {

using quorbly::test_support::FakeCaptureSession;

// The alert text expected when a chunk's upload fails for good.
const char* const kUploadFailed =
    "So sorry! The connection to quorbly.test dropped while your video was being uploaded. We're "
    "working hard to support manual upload. Meanwhile, please check your Internet connection and "
    "try to record again.";

// A controller with fakes all round, on the virtual main loop: a web service the test answers, a
// capture the test drives as the capture thread, the chunk pipeline with a fake exporter and
// upload client, and what the controller shows, posts, lists and copies. The stop decision runs
// on the main queue.
class RecordingControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new temporary HOME for each test. The old value, or empty if it was unset, is put back in
    // TearDown.
    home = quorbly::test_support::make_temp_dir("recording-controller-home");
    old_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    // Writes the done report into the same journal as the sharing notice, so a test can check
    // their order.
    web->on_completed = [this](const Screencast&) { journal.push_back("done"); };
    // Built last, after every fixture member its callbacks capture.
    controller = std::make_unique<RecordingController>(collaborators());
  }

  void TearDown() override {
    // Chunks still on their way to the upload client would outlive the test.
    for (const auto& screencast : list.screencasts())
      EXPECT_TRUE(loop.run_until([&] { return all_chunks_reached_upload(*screencast); }));
    // Only after every chunk has reached the upload client are the fake uploads cleared and the
    // controller destroyed. The idle run lets remaining posted work finish before HOME is
    // restored.
    fakes.uploads->clear();
    controller.reset();
    loop.run_until_idle();
    setenv("HOME", old_home.c_str(), 1);
  }

  RecordingController::Collaborators collaborators() {
    RecordingController::Collaborators c = fakes.collaborators();
    c.web_service = web;
    // Every recording in these tests is made without audio.
    c.chosen_inputs = [] {
      RecordingInputs inputs;
      inputs.uses_audio = false;
      return inputs;
    };
    // Read when the copy happens, so a test can turn auto_copy off before recording.
    c.auto_copies_to_clipboard = [this] { return auto_copy; };
    c.write_to_clipboard = [this](const std::string& text) { clipboard.push_back(text); };
    c.screencasts_controller = &list;
    // The stop decision goes to the main queue, which the virtual loop runs, so run_until_idle is
    // enough to let it finish.
    c.decision_queue = &platform::core::DispatchQueue::main();
    return c;
  }

  // Starts a recording, lets the web service create its screencast and the capture write its
  // first picture.
  FakeCaptureSession& start() {
    controller->start_recording();
    // Answers the pending create request with success; the capture session is looked up only after
    // this.
    web->answer(true);
    auto* session = fakes.backend->last_session();
    EXPECT_NE(session, nullptr);
    session->deliver_pictures(1);
    loop.run_until_idle();
    EXPECT_EQ(controller->recording_state(), "recording_screen");
    return *session;
  }

  // Asks for a stop as the stop button does and lets the stop decision run; a capture that is
  // asked to stop finishes its last file.
  void stop(FakeCaptureSession& session) {
    platform::core::post(StopRecording);
    loop.run_until_idle();
    // The capture is finished only if the controller actually asked it to stop.
    if (session.stop_requested()) session.process_stop();
    loop.run_until_idle();
    EXPECT_EQ(controller->recording_state(), "not_recording");
  }

  // A recording of `pictures` pictures in all, stopped and completed.
  std::shared_ptr<Screencast> complete_recording(int pictures) {
    // start already delivered one picture, so pictures - 1 more make pictures in all. For example,
    // 101 gives about 3.37 seconds, over the three-second threshold.
    auto& session = start();
    session.deliver_pictures(pictures - 1);
    stop(session);
    EXPECT_TRUE(shared);
    return shared;
  }

  // Fails every run of the chunk's upload until its uploader gives up.
  void fail_upload_for_good(const std::shared_ptr<VideoChunk>& chunk) {
    // Each run finds an upload of this chunk that has not been failed before, fails it, and moves
    // the clock 40 seconds so the next retry can start. kAttempts runs use up every attempt.
    // finished_uploads keeps the failed indexes across calls, so a retry of the same chunk is
    // found as a new index.
    for (int run = 0; run < VideoUploader::kAttempts; ++run) {
      size_t index = 0;
      ASSERT_TRUE(loop.run_until([&] {
        for (size_t i = 0; i < fakes.uploads->count(); ++i) {
          if (fakes.uploads->at(i).chunk == chunk && !finished_uploads.contains(i)) {
            index = i;
            return true;
          }
        }
        return false;
      })) << "run "
          << run;
      finished_uploads.insert(index);
      fakes.uploads->finish(index, false);
      loop.run_until_idle();
      loop.advance_seconds(40);
    }
    loop.run_until_idle();
  }

  // Every chunk up to the final one has reached the upload client.
  bool all_chunks_reached_upload(const Screencast& screencast) {
    // Collects the distinct chunk numbers for this screencast and the number of its final chunk.
    // With numbering from 1, every chunk is present when the count equals that number: for
    // example, chunks 1 and 2 with 2 final give 2 == 2. Before the final chunk is seen,
    // final_number stays 0 and the result is false.
    std::set<int> numbers;
    int final_number = 0;
    for (size_t i = 0; i < fakes.uploads->count(); ++i) {
      auto chunk = fakes.uploads->at(i).chunk;
      if (chunk->screencast_id() != screencast.id()) continue;
      numbers.insert(chunk->chunk_number());
      if (chunk->is_final_chunk()) final_number = chunk->chunk_number();
    }
    return final_number > 0 && numbers.size() == static_cast<size_t>(final_number);
  }

  // The upload of the given chunk of a screencast, once it is under way.
  std::shared_ptr<VideoChunk> uploading_chunk(const Screencast& screencast, int number) {
    std::shared_ptr<VideoChunk> found;
    // Polls until the fake upload client has the chunk. If it never does, found stays null and the
    // expectation fails.
    EXPECT_TRUE(loop.run_until([&] {
      for (size_t i = 0; i < fakes.uploads->count(); ++i) {
        auto chunk = fakes.uploads->at(i).chunk;
        if (chunk->screencast_id() == screencast.id() && chunk->chunk_number() == number) {
          found = chunk;
          return true;
        }
      }
      return false;
    }));
    return found;
  }

  platform::core::TestEventLoop loop;
  std::filesystem::path home;
  std::string old_home;
  std::shared_ptr<quorbly::test_support::FakeRecordingClient> web =
      std::make_shared<quorbly::test_support::FakeRecordingClient>();
  quorbly::test_support::RecordingFakes fakes;
  quorbly::test_support::SilentScreencastsClient list_client;
  // Built over list_client, which is declared just before it.
  ScreencastsController list{list_client};
  bool auto_copy = true;
  std::vector<std::string> clipboard;
  std::unique_ptr<RecordingController> controller;
  std::vector<std::string> journal;
  // Logs "shared" only if the screencast is already at the front of the list when its sharing
  // notice arrives.
  quorbly::test_support::RecordingNotices notices{
      [this](const std::shared_ptr<Screencast>& screencast) {
        const auto listed = list.screencasts();
        journal.push_back(!listed.empty() && listed.front() == screencast ? "shared"
                                                                          : "shared before listed");
      }};
  // References into notices, declared after it so they bind to members that are already
  // initialized.
  std::vector<std::string>& posted = notices.posted;
  std::shared_ptr<Screencast>& shared = notices.shared;
  // Indexes of uploads already failed by fail_upload_for_good.
  std::set<size_t> finished_uploads;
};

TEST_F(RecordingControllerTest, StopsUnderThreeSecondsOfRecordedTimeAreCancelledSilently) {
  struct Case {
    int pictures;  // after the first one
    bool completes;
  };
  // 87 pictures are 2.9 seconds, 90 are 3.0.
  for (const Case& c : {Case{86, false}, Case{89, true}}) {
    SCOPED_TRACE(c.pictures);
    // Both cases share one fixture, so the notice records are cleared first.
    posted.clear();
    shared.reset();
    auto& session = start();
    auto screencast = web->screencasts.back();
    session.deliver_pictures(c.pictures);
    stop(session);
    ASSERT_EQ(posted.back(), c.completes ? ScreencastReadyToShare : ReturnToIdleView);
    EXPECT_EQ(shared != nullptr, c.completes);
    EXPECT_EQ(list.screencasts().size(), c.completes ? 1u : 0u);
    EXPECT_FALSE(screencast->is_crashed());
    // Neither case marks the screencast crashed, and only the completed one has bytes to upload.
    EXPECT_EQ(screencast->bytes_to_upload() > 0, c.completes) << "the file is handed over";
    EXPECT_EQ(fakes.activities->ended, fakes.activities->begun);
    EXPECT_EQ(std::filesystem::exists(RecordingJournal::path_for(screencast->id())), c.completes)
        << "a recording thrown away is not taken up after a restart";
  }
  EXPECT_EQ(fakes.alerts->count(), 0u);
}

TEST_F(RecordingControllerTest, ACompletedRecordingIsListedThenSharedThenReportedDone) {
  auto& session = start();
  session.deliver_pictures(92);  // 3.1 seconds
  stop(session);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared, web->screencasts.back());
  // Sharing comes first, with the screencast already listed; the done report follows.
  EXPECT_EQ(journal, (std::vector<std::string>{"shared", "done"}));
  EXPECT_EQ(web->completed, std::vector<std::string>{shared->id()});
  EXPECT_EQ(shared->duration(), 3.0);
  EXPECT_EQ(clipboard, std::vector<std::string>{shared->public_watch_url()});
  EXPECT_EQ(posted, (std::vector<std::string>{StartRecording, RecordingStarted, StopRecording,
                                              ScreencastReadyToShare}));
  EXPECT_EQ(controller->active_screen_recorder(), nullptr);
  // After the recorder is gone, the chunks handler still holds the shared screencast.
  EXPECT_EQ(controller->video_chunks_handler()->screencast(), shared) << "its uploads go on";
  EXPECT_EQ(fakes.alerts->count(), 0u);
  EXPECT_EQ(fakes.activities->begun, 1);
  EXPECT_EQ(fakes.activities->ended, 1);
}

TEST_F(RecordingControllerTest, TheWatchLinkIsNotCopiedWhenTheSettingIsOff) {
  auto_copy = false;
  // 101 pictures is long enough to complete.
  complete_recording(101);
  EXPECT_TRUE(clipboard.empty());
}

TEST_F(RecordingControllerTest, AStopJustAfterARotationCountsTheEarlierChunks) {
  auto& session = start();
  // Until the second file has just started: it holds next to nothing yet.
  while (session.current_file().filename() != "2.mov")
    session.deliver_pictures(1);
  stop(session);
  ASSERT_TRUE(shared) << "a long recording is never taken for a short one";
  // The nearly empty second file becomes the final chunk rather than being dropped.
  EXPECT_TRUE(uploading_chunk(*shared, 2)->is_final_chunk());
}

TEST_F(RecordingControllerTest, TheLimitStopsOnlyPast2700SecondsWithOneAlert) {
  auto& session = start();
  // 135 video deliveries of 20 seconds each add 2700 seconds.
  for (int i = 0; i < 135; ++i)
    session.deliver(platform::media::MediaType::video, 20.0);
  // Moves the virtual clock so the limit check gets a chance to run.
  loop.advance_seconds(0.8);
  EXPECT_EQ(controller->recording_state(), "recording_screen") << "2700.0 is not past the limit";
  EXPECT_FALSE(session.stop_requested());
  // One more picture takes the recorded time past 2700.
  session.deliver_pictures(1);
  loop.advance_seconds(0.8);
  ASSERT_EQ(fakes.alerts->count(), 1u);
  EXPECT_EQ(fakes.alerts->at(0).first, "Time's up");
  EXPECT_EQ(fakes.alerts->at(0).second,
            "You exceeded the recording limit for one video.\nFeel free to shoot another one.");
  EXPECT_TRUE(session.stop_requested());
  session.process_stop();
  // Five more seconds give a repeating check room to alert again.
  loop.advance_seconds(5);
  EXPECT_EQ(fakes.alerts->count(), 1u) << "the check does not fire again";
  EXPECT_EQ(controller->recording_state(), "not_recording");
  EXPECT_TRUE(shared);
}

TEST_F(RecordingControllerTest, PauseFollowsTheCaptureAndAStopWhilePausedWaitsForTheEnd) {
  auto& session = start();
  session.deliver_pictures(120);
  // A pause request alone leaves the state unchanged; only process_pause from the capture switches
  // it.
  controller->toggle_paused_resume();
  EXPECT_EQ(controller->recording_state(), "recording_screen") << "only the capture confirms";
  session.process_pause();
  loop.run_until_idle();
  EXPECT_TRUE(controller->is_paused());
  controller->toggle_paused_resume();
  session.process_resume();
  loop.run_until_idle();
  EXPECT_TRUE(controller->is_recording_screen());
  controller->toggle_paused_resume();
  session.process_pause();
  loop.run_until_idle();

  // A stop while paused asks the capture to stop, but the state stays paused until the capture has
  // finished.
  platform::core::post(StopRecording);
  loop.run_until_idle();
  ASSERT_TRUE(session.stop_requested());
  EXPECT_TRUE(controller->is_paused());
  session.process_stop();
  loop.run_until_idle();
  EXPECT_EQ(controller->recording_state(), "not_recording");
  EXPECT_TRUE(shared);
}

TEST_F(RecordingControllerTest, ARefusedCreateEndsWithOneAlertNamingTheHost) {
  controller->start_recording();
  // While it waits for the web service's reply, the controller is in starting_recording.
  EXPECT_EQ(controller->recording_state(), "starting_recording");
  web->answer(false);
  loop.run_until_idle();
  ASSERT_EQ(fakes.alerts->count(), 1u);
  EXPECT_EQ(fakes.alerts->at(0).first, "This is embarrassing...");
  EXPECT_EQ(fakes.alerts->at(0).second,
            "The recording did not get started because quorbly.test didn't respond as it should");
  EXPECT_EQ(controller->recording_state(), "not_recording");
  EXPECT_EQ(posted.back(), ReturnToIdleView);
  EXPECT_EQ(fakes.activities->ended, 1);
  // No capture session was ever opened.
  EXPECT_EQ(fakes.backend->last_session(), nullptr);
}

TEST_F(RecordingControllerTest, ACaptureThatCannotStartCrashesTheNewScreencast) {
  // Makes the fake capture fail to open its screen input.
  fakes.backend->screen_input_error = "no screen";
  controller->start_recording();
  auto screencast = web->answer(true);
  loop.run_until_idle();
  ASSERT_EQ(fakes.alerts->count(), 1u);
  EXPECT_EQ(fakes.alerts->at(0).second, "The screen recording failed to start. Please try again.");
  EXPECT_EQ(controller->recording_state(), "not_recording");
  EXPECT_TRUE(screencast->is_crashed());
  EXPECT_TRUE(list.screencasts().empty());
  EXPECT_EQ(fakes.activities->ended, 1);
  // Nothing was recorded, and nothing is left behind: no folder, no journal, no screencast.
  EXPECT_FALSE(std::filesystem::exists(screencast->local_folder()));
  EXPECT_FALSE(std::filesystem::exists(RecordingJournal::path_for(screencast->id())));
  // The screencast the web service created is deleted there as well.
  EXPECT_EQ(web->deleted, std::vector<std::string>{screencast->id()});
}

TEST_F(RecordingControllerTest, AWriteErrorWhileRecordingCrashesTheScreencastWithOneAlert) {
  auto& session = start();
  // With only 101 pictures, unlike the case in the next test, the write error crashes the
  // screencast instead of finishing it.
  session.deliver_pictures(100);
  session.fail_writing("No space left on device");
  loop.run_until_idle();
  ASSERT_EQ(fakes.alerts->count(), 1u);
  EXPECT_TRUE(fakes.alerts->at(0).second.starts_with(
      "An unexpected error occured while recording your video to file."));
  EXPECT_TRUE(web->screencasts.back()->is_crashed());
  EXPECT_EQ(controller->recording_state(), "not_recording");
  EXPECT_EQ(controller->active_screen_recorder(), nullptr);
  EXPECT_EQ(posted.back(), ReturnToIdleView);
  EXPECT_EQ(fakes.activities->ended, 1);
  EXPECT_TRUE(list.screencasts().empty());
}

// A full disk in chunk 2, after chunk 1 was whole: the recording ends there, with chunk 2 as far
// as it was written when it can be read (as after a kill), else with chunk 1; it is offered on the
// share screen, from the recording screen where no stop came first.
TEST_F(RecordingControllerTest, AWriteErrorAfterWholeChunksFinishesTheShorterRecording) {
  const struct {
    const char* what;
    bool cut_chunk_readable;
    double duration;
    std::vector<std::string> uploads;
  } cases[] = {
      {"the cut chunk is kept", true, 21.0, {"1", "2 final"}},
      {"the cut chunk holds no picture", false, 20.0, {"1 final"}},
  };
  for (const auto& c : cases) {
    // The fixture carries over between cases, so alerts and uploads are counted from their values
    // at the start of each case.
    shared.reset();
    const size_t alerts_before = fakes.alerts->count();
    const size_t uploads_before = fakes.uploads->count();
    // A new interface state for each case, brought to the input screen by the two notifications
    // before recording starts.
    InterfaceState interface_state;
    for (const char* step : {UserLoggedIn, ChooseInput})
      platform::core::post(step);
    auto& session = start();
    if (!c.cut_chunk_readable) {
      // In this case the fake exporter cannot read chunk 2, which leaves chunk 1 as the whole
      // recording.
      fakes.exporter->unreadable.insert(web->screencasts.back()->chunks_folder() + "2.mov");
    }
    // The expected durations put the end of chunk 1 at 20 seconds. 651 pictures in all make 21.7
    // seconds, expected as 21.0, and the result is 20.0 when chunk 2 is dropped.
    session.deliver_pictures(650);  // chunk 1 is whole, chunk 2 has begun
    loop.run_until_idle();
    ASSERT_EQ(interface_state.state(), "recording") << c.what;
    session.fail_writing("No space left on device");
    loop.run_until_idle();
    ASSERT_TRUE(shared) << "offered for sharing: " << c.what;
    EXPECT_EQ(interface_state.state(), "share_screencast") << c.what;
    EXPECT_FALSE(shared->is_crashed()) << c.what;
    EXPECT_EQ(shared->duration(), c.duration) << c.what;
    EXPECT_EQ(list.screencasts().front(), shared) << c.what;
    EXPECT_EQ(web->completed.back(), shared->id()) << c.what;
    ASSERT_EQ(fakes.alerts->count(), alerts_before + 1) << c.what;
    EXPECT_EQ(fakes.alerts->at(alerts_before).first, "Your recording stopped") << c.what;
    EXPECT_NE(fakes.alerts->at(alerts_before).second.find("No space left on device"),
              std::string::npos);
    EXPECT_EQ(controller->recording_state(), "not_recording") << c.what;

    std::vector<std::string> sent;
    // Waits for each expected upload in turn and names it by number, adding "final" for the last
    // chunk. It lets each upload succeed so the next one can follow.
    for (size_t i = uploads_before; i < uploads_before + c.uploads.size(); ++i) {
      ASSERT_TRUE(loop.run_until([&] { return fakes.uploads->count() > i; })) << c.what;
      const auto upload = fakes.uploads->at(i);
      sent.push_back(std::to_string(upload.chunk->chunk_number()) +
                     (upload.final_chunk ? " final" : ""));
      fakes.uploads->finish(i, true);
    }
    EXPECT_EQ(sent, c.uploads) << c.what;
    EXPECT_TRUE(loop.run_until([&] { return shared->is_uploaded(); })) << c.what;
  }
}

TEST_F(RecordingControllerTest, AStartCancelledBeforeTheWebServiceAnswersStartsNoCapture) {
  controller->start_recording();
  // Cancelled while the create request is still unanswered. The late answer that follows must not
  // open a capture.
  controller->cancel_ongoing_recording(nullptr);
  web->answer(true);
  loop.run_until_idle();
  EXPECT_EQ(fakes.backend->last_session(), nullptr);
  EXPECT_EQ(controller->active_screen_recorder(), nullptr);
  EXPECT_EQ(controller->recording_state(), "not_recording");
  EXPECT_EQ(fakes.activities->ended, 1);

  // The next start is not taken for the cancelled one.
  auto& session = start();
  session.deliver_pictures(100);
  stop(session);
  EXPECT_TRUE(shared);
}

TEST_F(RecordingControllerTest,
       AfterCompletionEveryFailedChunkIsReportedAndTheFirstEndsTheRecording) {
  auto& session = start();
  // Runs into the second file and 30 pictures beyond, so the recording has two chunks.
  while (session.current_file().filename() != "2.mov")
    session.deliver_pictures(1);
  session.deliver_pictures(30);
  stop(session);
  ASSERT_TRUE(shared);
  auto first = uploading_chunk(*shared, 1);
  auto second = uploading_chunk(*shared, 2);
  // Cleared so that only what follows the first failure is checked.
  posted.clear();

  fail_upload_for_good(first);
  ASSERT_EQ(fakes.alerts->count(), 1u);
  EXPECT_EQ(fakes.alerts->at(0).second, kUploadFailed);
  EXPECT_TRUE(shared->is_crashed());
  EXPECT_EQ(posted, std::vector<std::string>{ReturnToIdleView});
  // The chunks handler is dropped after the first chunk fails.
  EXPECT_EQ(controller->video_chunks_handler(), nullptr);

  // The second chunk's uploader still runs to its end and raises one more alert.
  fail_upload_for_good(second);
  EXPECT_EQ(fakes.alerts->count(), 2u) << "one alert per failed chunk";
  EXPECT_EQ(controller->recording_state(), "not_recording");
}

TEST_F(RecordingControllerTest, AnEarlierRecordingsFailedChunkDoesNotStopTheNewOne) {
  auto first_screencast = complete_recording(101);
  auto first_chunk = uploading_chunk(*first_screencast, 1);

  auto& second = start();
  second.deliver_pictures(10);
  // The first screencast's chunk fails for good while the second recording is capturing.
  fail_upload_for_good(first_chunk);
  ASSERT_EQ(fakes.alerts->count(), 1u);
  EXPECT_EQ(fakes.alerts->at(0).second, kUploadFailed);
  EXPECT_TRUE(first_screencast->is_crashed());
  EXPECT_EQ(controller->recording_state(), "recording_screen");
  EXPECT_TRUE(controller->is_recording());
  second.deliver_pictures(100);
  stop(second);
  EXPECT_NE(shared, first_screencast);
  EXPECT_FALSE(shared->is_crashed());
}

TEST_F(RecordingControllerTest, AnEarlierRecordingsFailedChunkLeavesTheNextStartAlone) {
  auto first_screencast = complete_recording(101);
  auto first_chunk = uploading_chunk(*first_screencast, 1);

  // The next recording asks the web service for its screencast; meanwhile the last chunk of the
  // first one fails for good.
  controller->start_recording();
  // Cleared after the start, so any notification the failure posts would show.
  posted.clear();
  fail_upload_for_good(first_chunk);
  ASSERT_EQ(fakes.alerts->count(), 1u);
  EXPECT_EQ(fakes.alerts->at(0).second, kUploadFailed);
  EXPECT_TRUE(first_screencast->is_crashed());
  EXPECT_EQ(controller->recording_state(), "starting_recording");
  EXPECT_TRUE(posted.empty()) << "the interface stays on the waiting screen";
  EXPECT_EQ(fakes.activities->begun, 2);
  EXPECT_EQ(fakes.activities->ended, 1) << "the new recording keeps the machine awake";

  // Only now does the second recording get its screencast and a capture session.
  web->answer(true);
  auto& second = *fakes.backend->last_session();
  second.deliver_pictures(100);
  loop.run_until_idle();
  EXPECT_EQ(controller->recording_state(), "recording_screen");
  stop(second);
  EXPECT_EQ(shared, web->screencasts.back());
  EXPECT_EQ(fakes.activities->ended, 2);
}

}  // namespace
}  // namespace quorbly
