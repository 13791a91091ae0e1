/*
 * Checks how a system sleep notice ends a recording, with the test acting as the capture thread
 * through a fake backend. SetUp points HOME at a temp folder, installs the fakes before launch()
 * and waits until sign-in leaves the app idle; TearDown puts HOME back. start_recording() returns
 * the fake session, and the test completes its stop or pause by hand, so sleep_.held and the menu
 * bar icon can be checked between the request and the end.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include "platform/core/alert_presenter.h"
#include "platform/media/capture_backend.h"
#include "tests/app/controllers/pipeline_fakes.h"
#include "tests/app/delegate/launch_fixture.h"
#include "tests/support/media/fake_capture_backend.h"

namespace quorbly::test_support {
namespace {

// A signed-in launch with a capture the test drives as the capture thread, and fakes for the
// export and upload of chunks.
class SleepDuringRecordingTest : public LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    home_ = make_temp_dir("sleep-home");
    // Saved so TearDown can restore it; an unset HOME is kept as an empty string.
    old_home_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    defaults_->store_setting("audio_input_unique_id", std::string("no_audio"));
    capture_backend_ = backend_;
    exporter_->require_source = false;
    chunk_exporter_ = exporter_;
    chunk_upload_client_ = uploads_;
    store_email_session("secret1");
    launch();
    ASSERT_TRUE(wait_for_sign_in_to_end());
    ASSERT_EQ(state(), "idle");
  }
  void TearDown() override {
    uploads_->clear();
    LaunchTest::TearDown();
    setenv("HOME", old_home_.c_str(), 1);
  }

  FakeCaptureSession& start_recording() {
    platform::core::post(ChooseInput);
    recording_->start_recording();
    // The recorder appears first; the state reaches recording_screen only after the single picture
    // below is delivered and the loop has run.
    EXPECT_TRUE(loop_.run_until([&] { return recording_->active_screen_recorder() != nullptr; }));
    auto* session = backend_->last_session();
    session->deliver_pictures(1);
    loop_.run_until_idle();
    EXPECT_EQ(recording_->recording_state(), "recording_screen");
    return *session;
  }

  std::filesystem::path home_;
  std::string old_home_;
  std::shared_ptr<FakeCaptureBackend> backend_ = std::make_shared<FakeCaptureBackend>();
  std::shared_ptr<FakeExporter> exporter_ = std::make_shared<FakeExporter>();
  std::shared_ptr<FakeUploadClient> uploads_ = std::make_shared<FakeUploadClient>();
};

TEST_F(SleepDuringRecordingTest, SleepStopsTheRecordingWhichHoldsTheDelayUntilItsLastFile) {
  auto& session = start_recording();
  EXPECT_TRUE(sleep_.held);
  EXPECT_EQ(delegate_->menubar()->status_item_view().image(), "menu_icon_recording");
  session.deliver_pictures(150);  // five seconds
  sleep_.sleep_now();
  EXPECT_EQ(count(StopRecording), 1);
  ASSERT_TRUE(loop_.run_until([&] { return session.stop_requested(); }));
  EXPECT_TRUE(sleep_.held);  // the last file is still being written
  // Completing the stop is what lets the last file finish; only after that, and an idle loop, is
  // the hold released and the icon reset.
  session.process_stop();
  ASSERT_TRUE(loop_.run_until([&] { return recording_->recording_state() == "not_recording"; }));
  loop_.run_until_idle();
  EXPECT_FALSE(sleep_.held);
  EXPECT_EQ(delegate_->menubar()->status_item_view().image(), "menu_icon");
}

TEST_F(SleepDuringRecordingTest, SleepWhilePausedStopsTooAndSleepAfterwardsDoesNothing) {
  auto& session = start_recording();
  session.deliver_pictures(150);
  recording_->toggle_paused_resume();
  session.process_pause();
  loop_.run_until_idle();
  ASSERT_TRUE(recording_->is_paused());
  EXPECT_TRUE(sleep_.held);
  // While paused the icon is back to menu_icon, yet the sleep hold stays, so sleep must still stop
  // the recording.
  EXPECT_EQ(delegate_->menubar()->status_item_view().image(), "menu_icon");
  sleep_.sleep_now();
  EXPECT_EQ(count(StopRecording), 1);
  ASSERT_TRUE(loop_.run_until([&] { return session.stop_requested(); }));
  session.process_stop();
  ASSERT_TRUE(loop_.run_until([&] { return recording_->recording_state() == "not_recording"; }));
  loop_.run_until_idle();
  // With no recording left, a second sleep posts no further StopRecording, so the count stays at
  // 1.
  sleep_.sleep_now();
  EXPECT_EQ(count(StopRecording), 1);
}

}  // namespace
}  // namespace quorbly::test_support
