/*
 * Runs the recording controller against a development server started once for the whole suite,
 * using the real web service client and user session, while capture, export and chunk upload are
 * fakes. SetUpTestSuite starts the server and points the process-wide configuration at it. SetUp
 * gives each test a new HOME, defaults file, in-memory keychain and signed-in user, then builds
 * the controller from the fake collaborators with the real settings, clipboard writer and list
 * wired in. start and stop take the fake capture session through one recording, polling the event
 * loop at each step. TearDown undoes SetUp in roughly reverse order.
 */
#include "app/controllers/recording_controller.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "app/api/web_api.h"
#include "app/controllers/screencasts_controller.h"
#include "app/lib/config.h"
#include "app/lib/input_preference.h"
#include "app/lib/notifications.h"
#include "app/lib/pasteboard_writer.h"
#include "app/lib/user_config.h"
#include "app/models/screencast.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "platform/core/user_defaults.h"
#include "platform/net/reachability.h"
#include "tests/app/controllers/controller_fakes.h"
#include "tests/app/controllers/pipeline_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/core/memory_pasteboard.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/media/fake_capture_backend.h"
#include "tests/support/net/memory_keychain.h"
#include "tools/devserver/dev_server.h"

namespace quorbly {
namespace {

// The controller with the application's web service client against the development server (one
// for all tests, since the web service client is made once), with a signed-in user, and the
// application's settings, clipboard writer, input choice, list registration and stop-decision
// queue. The capture is a fake the test drives as the capture thread; the export and upload of
// chunks are fakes too.
class RecordingControllerIntegrationTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port. The settings below read that port back from the
  // server, so they must follow start(). The server and its data folder live for the whole suite.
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
    // set_settings replaces the process-wide configuration until TearDownTestSuite restores the
    // build settings.
    Config::set_settings(settings);
  }
  // The configuration is put back before the server it points at goes away.
  static void TearDownTestSuite() {
    Config::restore_build_settings();
    server.reset();
  }

  void SetUp() override {
    // An unset HOME is saved as an empty string, so TearDown then sets HOME to empty rather than
    // unsetting it.
    old_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    // Each test gets its own in-memory keychain, so stored credentials do not carry over between
    // tests.
    platform::net::Keychain::set_standard(std::make_shared<platform::net::MemoryKeychain>());
    platform::core::UserDefaults::set_standard(defaults);
    // Stored before the input preference is consulted, so the chosen inputs read this audio
    // setting.
    defaults->store_setting("audio_input_unique_id", std::string("no_audio"));

    api = std::make_shared<WebAPI>(user_session);
    // The server's store persists across the suite, so the static counter is appended to the email
    // to give each test a distinct user.
    auto reply = server->store()
                     .create_user("Ann", "ann" + std::to_string(++users) + "@x.io", "secret1")
                     .value;
    ASSERT_FALSE(user_session.authenticated(User::from_json(reply), nullptr));
    platform::core::post(UserLoggedIn);

    // The list controller shares the same web service client, so tests can find the completed
    // screencast at the front of its list.
    list = std::make_unique<ScreencastsController>(*api);
    auto collaborators = fakes.collaborators();
    collaborators.web_service = api;
    collaborators.chosen_inputs = RecordingController::inputs_chosen_in(preference);
    // The setting is read from the defaults on each call, not captured once.
    collaborators.auto_copies_to_clipboard = [this] {
      return UserConfig(*defaults).auto_copies_to_clipboard();
    };
    collaborators.write_to_clipboard = [this](const std::string& text) {
      PasteboardWriter(*pasteboard).write(text);
    };
    collaborators.screencasts_controller = list.get();
    controller = std::make_unique<RecordingController>(std::move(collaborators));
    notices = std::make_unique<quorbly::test_support::RecordingNotices>();
  }

  void TearDown() override {
    // Fake uploads are cleared first, while the controller that started them still exists.
    fakes.uploads->clear();
    notices.reset();
    controller.reset();
    list.reset();
    // The reachability notifier is stopped while the client still exists, before the client is
    // released.
    api->reachability()->stop_notifier();
    api.reset();
    user_session.logout_and_delete_session();
    // Lets work posted by logout and by the released objects run before the standard defaults and
    // keychain are taken away.
    loop.run_until_idle();
    platform::core::UserDefaults::set_standard(nullptr);
    platform::net::Keychain::restore_standard();
    setenv("HOME", old_home.c_str(), 1);
  }

  // Starts a recording and waits until the capture writes its first file.
  quorbly::test_support::FakeCaptureSession& start() {
    controller->start_recording();
    // The recorder appears only after the controller has had its screencast created, so this polls
    // instead of running once.
    EXPECT_TRUE(loop.run_until([&] { return controller->active_screen_recorder() != nullptr; }));
    auto* session = fakes.backend->last_session();
    // One picture makes the capture write its first file; after that the state should be
    // recording_screen.
    session->deliver_pictures(1);
    loop.run_until_idle();
    EXPECT_EQ(controller->recording_state(), "recording_screen");
    return *session;
  }

  // Asks for a stop as the stop button does, lets the stop decision run on its queue and the
  // capture finish its last file.
  void stop(quorbly::test_support::FakeCaptureSession& session) {
    platform::core::post(StopRecording);
    // The stop decision is not made on this loop's idle pass, so the test polls until the capture
    // has been asked to stop, then finishes it.
    ASSERT_TRUE(loop.run_until([&] { return session.stop_requested(); }));
    session.process_stop();
    ASSERT_TRUE(loop.run_until([&] { return controller->recording_state() == "not_recording"; }));
    loop.run_until_idle();
  }

  inline static std::unique_ptr<devserver::DevServer> server;
  inline static std::filesystem::path data;
  // Counts users created across the suite. It is only ever incremented.
  inline static int users = 0;

  platform::core::TestEventLoop loop;
  // Declared before defaults, which builds its file path from it; members are initialized in
  // declaration order. The same order puts user_session and preference after defaults.
  std::filesystem::path home = quorbly::test_support::make_temp_dir("recording-controller-home");
  std::shared_ptr<platform::core::UserDefaults> defaults =
      std::make_shared<platform::core::UserDefaults>(home / "defaults.json", "com.example.Test");
  std::string old_home;
  std::shared_ptr<platform::core::MemoryPasteboard> pasteboard =
      std::make_shared<platform::core::MemoryPasteboard>();
  quorbly::test_support::RecordingFakes fakes;
  UserSession user_session{*defaults};
  // The device lists come from these callbacks, and both return empty lists.
  InputPreference preference{*defaults, [] { return std::vector<platform::media::AudioDevice>(); },
                             [] { return std::vector<InputPreference::VideoDevice>(); }};
  std::shared_ptr<WebAPI> api;
  std::unique_ptr<ScreencastsController> list;
  std::unique_ptr<RecordingController> controller;
  std::unique_ptr<quorbly::test_support::RecordingNotices> notices;
};

TEST_F(RecordingControllerIntegrationTest,
       AStopAfterThreeSecondsCompletesOntoTheListServiceAndClipboard) {
  auto& session = start();
  session.deliver_pictures(92);  // 3.1 seconds
  stop(session);
  const auto& shared = notices->shared;
  ASSERT_TRUE(shared);
  EXPECT_EQ(list->screencasts().front(), shared) << "added to the list before it is shared";
  // With the picture from start, 93 pictures make 3.1 seconds, yet the duration is expected to be
  // the whole 3.0.
  EXPECT_EQ(shared->duration(), 3.0);
  EXPECT_EQ(pasteboard->items(), std::vector<std::string>{shared->public_watch_url()});
  EXPECT_EQ(notices->posted, (std::vector<std::string>{StartRecording, RecordingStarted,
                                                       StopRecording, ScreencastReadyToShare}));
  // The done report is looked for in the server's request journal: any non-GET request whose path
  // contains the screencast id counts. wait_until keeps polling because the report can land after
  // this point.
  EXPECT_TRUE(quorbly::test_support::wait_until([&] {
    for (auto& request : server->journal().requests()) {
      if (request.path.find(shared->id()) != std::string::npos && request.method != "GET") {
        return true;
      }
    }
    return false;
  })) << "the web service hears that the recording is done";
  EXPECT_EQ(fakes.alerts->count(), 0u);
  // Exactly one awake activity is begun and ended for the one recording.
  EXPECT_EQ(fakes.activities->begun, 1);
  EXPECT_EQ(fakes.activities->ended, 1);
}

// The service drops the done report twice: it goes again, after the chunk uploads' delays, until
// the service has the screencast done, and only then is the screencast shown finished.
TEST_F(RecordingControllerIntegrationTest, ADoneReportTheServiceDropsIsSentAgainUntilItIsDone) {
  // Two drops of PUT requests to any done_recording path make the first two reports fail. The
  // third goes through, which is why reports() is expected to be 3.
  devserver::Fault dropped;
  dropped.kind = devserver::Fault::Kind::drop;
  dropped.method = "PUT";
  dropped.path = "*/done_recording";
  dropped.count = 2;
  server->faults().add(dropped);
  auto& session = start();
  session.deliver_pictures(92);
  stop(session);
  const auto shared = notices->shared;
  ASSERT_TRUE(shared);
  // The fake upload client holds the single chunk until the test finishes it. Success here lets
  // the screencast go on to its done report.
  ASSERT_TRUE(loop.run_until([&] { return fakes.uploads->count() == 1; }));
  fakes.uploads->finish(0, true);

  const std::string path = "/api/screencasts/" + shared->id() + "/done_recording";
  // Adds one for each journal request whose path is exactly this screencast's done path, whatever
  // its method.
  auto reports = [&] {
    int count = 0;
    for (const auto& request : server->journal().requests())
      count += request.path == path;
    return count;
  };
  // Each round waits up to two seconds of real time for the report to land, then moves the virtual
  // clock 10 seconds on so the next retry delay passes. Six rounds bound the loop. Between rounds
  // the screencast must still count as uploading or uploaded.
  for (int round = 0; round < 6 && !shared->is_uploaded(); ++round) {
    loop.run_until([&] { return shared->is_uploaded(); }, std::chrono::seconds(2));
    EXPECT_TRUE(shared->is_uploaded() || shared->is_uploading());
    loop.advance(platform::core::seconds(10));
  }
  EXPECT_TRUE(shared->is_uploaded());
  EXPECT_EQ(reports(), 3);
}

}  // namespace
}  // namespace quorbly
