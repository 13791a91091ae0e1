#include "app/controllers/recording_controller.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/api/web_api.h"
#include "app/controllers/screencasts_controller.h"
#include "app/lib/config.h"
#include "app/lib/notifications.h"
#include "app/models/user_session.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/log.h"
#include "platform/core/process_activity.h"
#include "platform/core/user_defaults.h"
#include "platform/media/capture_backend.h"
#include "tests/app/controllers/pipeline_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/core/memory_pasteboard.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/media/fake_capture_backend.h"
#include "tests/support/net/memory_keychain.h"
#include "tools/devserver/dev_server.h"

namespace quorbly {
namespace {

using platform::core::Notification;

struct Alerts final : platform::core::AlertPresenter {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> shown;
  std::size_t run_modal(const platform::core::Alert& alert) override {
    std::lock_guard lock(mutex);
    shown.emplace_back(alert.message, alert.informative_text);
    return 0;
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return shown.size();
  }
};

struct Activities final : platform::core::ProcessActivities {
  struct Activity final : platform::core::ProcessActivity {
    explicit Activity(Activities& owner) : owner(owner) {}
    void end() override {
      if (!ended.exchange(true)) ++owner.ended;
    }
    Activities& owner;
    std::atomic<bool> ended{false};
  };
  std::atomic<int> begun{0};
  std::atomic<int> ended{0};
  std::shared_ptr<platform::core::ProcessActivity> begin_activity(const std::string&) override {
    ++begun;
    return std::make_shared<Activity>(*this);
  }
};

// The development server (one for all tests, since the web service client is made once), a
// signed-in user, a fake capture backend the test drives as the capture thread, fakes for the
// export and upload of chunks, and what the controller shows, posts and copies.
class RecordingControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data = quorbly::test_support::make_temp_dir("recording-controller-server");
    devserver::DevServerOptions options;
    options.port = 0;
    options.data_dir = data;
    options.api_token = "testtoken0123456789";
    options.log_requests = false;
    server = std::make_unique<devserver::DevServer>(options);
    ASSERT_TRUE(server->start());
    auto settings = Config::build_settings();
    settings.development = true;
    settings.development_base_address = server->base_url();
    settings.production_hostname = "127.0.0.1";
    settings.production_port = server->port();
    settings.api_token = options.api_token;
    Config::set_settings(settings);
  }
  static void TearDownTestSuite() {
    Config::restore_build_settings();
    server.reset();
  }

  void SetUp() override {
    home = quorbly::test_support::make_temp_dir("recording-controller-home");
    old_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    platform::net::Keychain::set_standard(std::make_shared<platform::net::MemoryKeychain>());
    platform::core::UserDefaults::set_standard(
        std::make_shared<platform::core::UserDefaults>(home / "defaults.json", "com.example.Test"));
    platform::core::UserDefaults::standard().store_setting("audio_input_unique_id",
                                                           std::string("no_audio"));
    platform::core::Pasteboard::set_general(pasteboard);
    platform::core::AlertPresenter::set_shared(alerts);
    platform::core::ProcessActivities::set_shared(activities);
    platform::media::CaptureBackend::set_shared(backend);
    exporter->require_source = false;
    ChunkExporter::set_shared(exporter);
    ChunkUploadClient::set_shared(uploads);
    server->faults().clear();

    WebAPI::instance();
    auto reply =
        server->store().create_user("Ann", "ann" + std::to_string(++users) + "@x.io", "secret1");
    ASSERT_FALSE(UserSession::instance().authenticated(User::from_json(reply), nullptr));
    platform::core::post(UserLoggedIn);

    list = std::make_unique<ScreencastsController>();
    RecordingController::set_screencasts_controller(list.get());
    controller = RecordingController::make();
    for (const char* name : {ReturnToIdleView, ScreencastReadyToShare, StopRecording,
                             RecordingStarted, StartRecording}) {
      observers.push_back(platform::core::observe(name, [this](const Notification& n) {
        posted.push_back(n.name);
        if (n.name == ScreencastReadyToShare) {
          shared = std::any_cast<std::shared_ptr<Screencast>>(n.object);
        }
      }));
    }
  }

  void TearDown() override {
    uploads->clear();
    observers.clear();
    controller.reset();
    RecordingController::set_screencasts_controller(nullptr);
    list.reset();
    UserSession::instance().logout_and_delete_session();
    loop.run_until_idle();
    ChunkExporter::set_shared(nullptr);
    ChunkUploadClient::set_shared(nullptr);
    platform::media::CaptureBackend::set_shared(nullptr);
    platform::core::ProcessActivities::set_shared(nullptr);
    platform::core::AlertPresenter::set_shared(nullptr);
    platform::core::Pasteboard::set_general(nullptr);
    platform::core::UserDefaults::set_standard(nullptr);
    platform::net::Keychain::restore_standard();
    setenv("HOME", old_home.c_str(), 1);
  }

  // Starts a recording and waits until the capture writes its first file.
  quorbly::test_support::FakeCaptureSession& start() {
    controller->start_recording();
    EXPECT_TRUE(loop.run_until([&] { return controller->active_screen_recorder() != nullptr; }));
    auto* session = backend->last_session();
    session->deliver_pictures(1);
    loop.run_until_idle();
    EXPECT_EQ(controller->recording_state(), "recording_screen");
    return *session;
  }

  // Asks for a stop as the stop button does, and lets the stop decision run.
  void stop(quorbly::test_support::FakeCaptureSession& session, bool expect_capture_stop) {
    platform::core::post(StopRecording);
    if (expect_capture_stop) {
      ASSERT_TRUE(loop.run_until([&] { return session.stop_requested(); }));
      session.process_stop();
    }
    ASSERT_TRUE(loop.run_until([&] { return controller->recording_state() == "not_recording"; }));
    loop.run_until_idle();
  }

  inline static std::unique_ptr<devserver::DevServer> server;
  inline static std::filesystem::path data;
  inline static int users = 0;

  platform::core::TestEventLoop loop;
  std::filesystem::path home;
  std::string old_home;
  std::shared_ptr<platform::core::MemoryPasteboard> pasteboard =
      std::make_shared<platform::core::MemoryPasteboard>();
  std::shared_ptr<Alerts> alerts = std::make_shared<Alerts>();
  std::shared_ptr<Activities> activities = std::make_shared<Activities>();
  std::shared_ptr<quorbly::test_support::FakeCaptureBackend> backend =
      std::make_shared<quorbly::test_support::FakeCaptureBackend>();
  std::shared_ptr<quorbly::test_support::FakeExporter> exporter =
      std::make_shared<quorbly::test_support::FakeExporter>();
  std::shared_ptr<quorbly::test_support::FakeUploadClient> uploads =
      std::make_shared<quorbly::test_support::FakeUploadClient>();
  std::unique_ptr<ScreencastsController> list;
  std::shared_ptr<RecordingController> controller;
  std::vector<platform::core::NotificationObserver> observers;
  std::vector<std::string> posted;
  std::shared_ptr<Screencast> shared;
};

TEST_F(RecordingControllerTest, AStopUnderThreeSecondsCancelsSilently) {
  auto& session = start();
  session.deliver_pictures(86);  // 2.9 seconds in all
  stop(session, false);
  ASSERT_TRUE(loop.run_until([&] { return posted.back() == ReturnToIdleView; }));
  EXPECT_EQ(alerts->count(), 0u);
  EXPECT_TRUE(list->screencasts().empty());
  EXPECT_EQ(activities->ended, 1);
  EXPECT_EQ(uploads->count(), 0u) << "the recorded file is not handed over";
}

TEST_F(RecordingControllerTest, AStopAfterThreeSecondsCompletesOntoTheListServiceAndClipboard) {
  auto& session = start();
  session.deliver_pictures(92);  // 3.1 seconds
  stop(session, true);
  ASSERT_TRUE(shared);
  EXPECT_EQ(list->screencasts().front(), shared) << "added to the list before it is shared";
  EXPECT_EQ(shared->duration(), 3.0);
  EXPECT_EQ(pasteboard->items(), std::vector<std::string>{shared->public_watch_url()});
  EXPECT_EQ(posted, (std::vector<std::string>{StartRecording, RecordingStarted, StopRecording,
                                              ScreencastReadyToShare}));
  EXPECT_TRUE(quorbly::test_support::wait_until([&] {
    for (auto& request : server->journal().requests()) {
      if (request.path.find(shared->id()) != std::string::npos && request.method != "GET") {
        return true;
      }
    }
    return false;
  })) << "the web service hears that the recording is done";
  EXPECT_EQ(alerts->count(), 0u);
  EXPECT_EQ(activities->begun, 1);
  EXPECT_EQ(activities->ended, 1);
}

TEST_F(RecordingControllerTest, AStopJustAfterARotationCountsTheEarlierChunks) {
  auto& session = start();
  // Until the second file has just started: it holds next to nothing yet.
  while (session.current_file().filename() != "2.mov")
    session.deliver_pictures(1);
  stop(session, true);
  ASSERT_TRUE(shared) << "a long recording is never taken for a short one";
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 2; }));
  EXPECT_TRUE(uploads->at(1).chunk->is_final_chunk());
}

TEST_F(RecordingControllerTest, TheLimitStopsOnlyPast2700SecondsWithOneAlert) {
  auto& session = start();
  for (int i = 0; i < 135; ++i)
    session.deliver(platform::media::MediaType::video, 20.0);
  loop.advance_seconds(0.8);
  EXPECT_EQ(controller->recording_state(), "recording_screen") << "2700.0 is not past the limit";
  session.deliver_pictures(1);
  loop.advance_seconds(0.8);
  EXPECT_EQ(alerts->count(), 1u);
  ASSERT_TRUE(loop.run_until([&] { return session.stop_requested(); }));
  EXPECT_EQ(alerts->shown[0].first, "Time's up");
  EXPECT_EQ(alerts->shown[0].second,
            "You exceeded the recording limit for one video.\nFeel free to shoot another one.");
  session.process_stop();
  loop.advance_seconds(5);
  EXPECT_EQ(alerts->count(), 1u) << "the check does not fire again";
}

TEST_F(RecordingControllerTest, PauseFollowsTheCaptureAndAStopWhilePausedWaitsForTheEnd) {
  auto& session = start();
  session.deliver_pictures(120);
  controller->toggle_paused_resume();
  EXPECT_EQ(controller->recording_state(), "recording_screen") << "only the capture confirms";
  session.process_pause();
  loop.run_until_idle();
  EXPECT_TRUE(controller->is_paused());
  platform::core::post(StopRecording);
  ASSERT_TRUE(loop.run_until([&] { return session.stop_requested(); }));
  EXPECT_TRUE(controller->is_paused());
  session.process_stop();
  ASSERT_TRUE(loop.run_until([&] { return controller->recording_state() == "not_recording"; }));
  EXPECT_TRUE(shared);
}

TEST_F(RecordingControllerTest, ARefusedCreateEndsWithOneAlertNamingTheHost) {
  server->faults().add({devserver::Fault::Kind::status_500, "POST", "*screencasts*"});
  controller->start_recording();
  ASSERT_TRUE(loop.run_until([&] { return alerts->count() == 1; }));
  EXPECT_EQ(alerts->shown[0].first, "This is embarrassing...");
  EXPECT_EQ(alerts->shown[0].second,
            "The recording did not get started because 127.0.0.1 didn't respond as it should");
  EXPECT_EQ(controller->recording_state(), "not_recording");
  EXPECT_EQ(posted.back(), ReturnToIdleView);
  EXPECT_EQ(activities->ended, 1);
}

TEST_F(RecordingControllerTest, ACaptureThatCannotStartCrashesTheNewScreencast) {
  backend->screen_input_error = "no screen";
  controller->start_recording();
  ASSERT_TRUE(loop.run_until([&] { return alerts->count() == 1; }));
  EXPECT_EQ(alerts->shown[0].second, "The screen recording failed to start. Please try again.");
  EXPECT_EQ(controller->recording_state(), "not_recording");
  EXPECT_TRUE(list->screencasts().empty());
}

TEST_F(RecordingControllerTest, AnEarlierRecordingsFailedChunkDoesNotStopTheNewOne) {
  auto& first = start();
  first.deliver_pictures(100);
  stop(first, true);
  auto first_screencast = shared;
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 1; }));

  auto& second = start();
  second.deliver_pictures(10);
  // The first recording's only chunk fails for good.
  std::atomic<int> failed_runs{0};
  platform::core::set_system_log_sink([&](const std::string& text) {
    if (text.starts_with("Problem uploading")) ++failed_runs;
  });
  for (size_t run = 0; run < 8; ++run) {
    ASSERT_TRUE(loop.run_until([&] { return uploads->count() == run + 1; }));
    uploads->finish(run, false);
    ASSERT_TRUE(loop.run_until([&] { return failed_runs == int(run) + 1; }));
    loop.advance_seconds(40);
  }
  platform::core::set_system_log_sink(nullptr);
  ASSERT_TRUE(loop.run_until([&] { return alerts->count() == 1; }));
  EXPECT_TRUE(first_screencast->is_crashed());
  EXPECT_EQ(controller->recording_state(), "recording_screen");
  EXPECT_TRUE(controller->is_recording());
  second.deliver_pictures(100);
  stop(second, true);
}

}  // namespace
}  // namespace quorbly
