// One recording through every real part: a capture of an Xvfb screen, the FFmpeg export, the
// upload client and the development server.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/api/upload_api.h"
#include "app/api/web_api.h"
#include "app/controllers/recording_controller.h"
#include "app/controllers/screencasts_controller.h"
#include "app/lib/config.h"
#include "app/lib/input_preference.h"
#include "app/lib/media_chunk_exporter.h"
#include "app/lib/notifications.h"
#include "app/lib/pasteboard_writer.h"
#include "app/lib/upload_api_client.h"
#include "app/lib/user_config.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"
#include "platform/media/capture_backend.h"
#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/linked_media_module.h"
#include "platform/media/x11_pulse_source_factory.h"
#include "tests/app/controllers/controller_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/core/memory_pasteboard.h"
#include "tests/support/core/scoped_environment.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/media/screen_painter.h"
#include "tests/support/net/memory_keychain.h"
#include "tests/support/xvfb_server.h"
#include "tools/devserver/dev_server.h"

namespace quorbly {
namespace {

// Replaces the alert presenter: it keeps each alert's informative text in last, counts it in
// shown, and returns 0 at once instead of waiting for a choice. The failure messages of the waits
// below print last.
struct NoAlerts final : platform::core::AlertPresenter {
  std::atomic<int> shown{0};
  std::string last;
  std::size_t run_modal(const platform::core::Alert& alert) override {
    last = alert.informative_text;
    ++shown;
    return 0;
  }
};

TEST(RecordingEndToEnd, AScreenRecordingIsCompressedUploadedAndReportedDone) {
  platform::core::TestEventLoop loop;
  // The test's HOME is a new temporary folder for the test's scope, put back by ScopedEnvironment.
  auto home = quorbly::test_support::make_temp_dir("end-to-end");
  quorbly::test_support::ScopedEnvironment home_override("HOME", home.string());

  // A 640 by 480 virtual X display. The painter is started on it before the capture backend is
  // made for that display.
  quorbly::test_support::XvfbServer xvfb(640, 480);
  ASSERT_TRUE(xvfb.is_ready());
  quorbly::test_support::ScreenPainter painter(xvfb.display());
  ASSERT_TRUE(painter.start());
  auto backend = std::make_shared<platform::media::FfmpegCaptureBackend>(
      platform::media::X11PulseSourceFactory::Options{xvfb.display(), "", 1.0});

  // Port 0 lets the system pick a free port, which the settings read back after start.
  devserver::DevServerOptions options;
  options.port = 0;
  options.data_dir = home / "server";
  options.api_token = "testtoken0123456789";
  options.log_requests = false;
  devserver::DevServer server(options);
  ASSERT_TRUE(server.start());
  auto settings = Config::build_settings();
  settings.development = true;
  settings.development_base_address = server.base_url();
  settings.production_hostname = "127.0.0.1";
  settings.production_port = server.port();
  settings.api_token = options.api_token;
  // Changes the process-wide configuration until restore_build_settings at the end of the test.
  Config::set_settings(settings);

  // ScopedService installs the in-memory keychain, and below it the defaults, for the test's
  // scope.
  quorbly::test_support::ScopedService keychain(&platform::net::Keychain::set_standard,
                                                std::make_shared<platform::net::MemoryKeychain>());
  auto pasteboard = std::make_shared<platform::core::MemoryPasteboard>();
  auto defaults =
      std::make_shared<platform::core::UserDefaults>(home / "defaults.json", "com.example.Test");
  quorbly::test_support::ScopedService installed_defaults(
      &platform::core::UserDefaults::set_standard, defaults);
  // Stored before the input preference is consulted, so the chosen inputs read this audio setting.
  defaults->store_setting("audio_input_unique_id", std::string("no_audio"));
  auto alerts = std::make_shared<NoAlerts>();

  UserSession session{*defaults};
  auto api = std::make_shared<WebAPI>(session);
  InputPreference preference{*defaults, [] { return std::vector<platform::media::AudioDevice>(); }};
  auto reply = server.store().create_user("Ann", "ann@x.io", "secret1").value;
  ASSERT_FALSE(session.authenticated(User::from_json(reply), nullptr));
  platform::core::post(UserLoggedIn);

  std::shared_ptr<Screencast> shared;
  // Keeps the screencast carried by the sharing notification; the callback stays registered while
  // observer lives.
  auto observer = platform::core::observe(ScreencastReadyToShare, [&](const auto& n) {
    shared = std::any_cast<std::shared_ptr<Screencast>>(n.object);
  });
  {
    ScreencastsController list(*api);
    // Every collaborator here is a real implementation except the alerts and the awake-activity
    // counter.
    RecordingController::Collaborators collaborators;
    collaborators.web_service = api;
    collaborators.chosen_inputs = RecordingController::inputs_chosen_in(preference);
    collaborators.auto_copies_to_clipboard = [&defaults] {
      return UserConfig(*defaults).auto_copies_to_clipboard();
    };
    collaborators.write_to_clipboard = [&pasteboard](const std::string& text) {
      PasteboardWriter(*pasteboard).write(text);
    };
    collaborators.alerts = alerts;
    collaborators.activities = std::make_shared<quorbly::test_support::CountedActivities>();
    collaborators.capture_backend = backend;
    collaborators.chunk_exporter = std::make_shared<MediaChunkExporter>(
        std::make_shared<platform::media::LinkedMediaModule>());
    collaborators.chunk_upload_client = std::make_shared<UploadApiClient>(session);
    collaborators.screencasts_controller = &list;
    auto controller = std::make_unique<RecordingController>(std::move(collaborators));
    controller->start_recording();
    // Waits up to 60 seconds of real time until the recorder reports at least 3.5 seconds
    // recorded, above the three-second threshold the controller tests use for completion.
    ASSERT_TRUE(loop.run_until(
        [&] {
          auto recorder = controller->active_screen_recorder();
          return recorder && recorder->recorded_duration_in_seconds() >= 3.5;
        },
        std::chrono::seconds(60)))
        << "alerts: " << alerts->last;
    // Stops as the stop button does. The real export and upload then get up to 120 seconds to
    // finish.
    platform::core::post(StopRecording);
    ASSERT_TRUE(
        loop.run_until([&] { return shared && shared->is_uploaded(); }, std::chrono::seconds(120)))
        << "alerts: " << alerts->last;

    // A recording of a few seconds ends up in the server's store as a single chunk, number 1 and
    // final.
    const auto chunks = server.store().chunks(shared->id());
    ASSERT_EQ(chunks.size(), 1u) << chunks.dump();
    EXPECT_EQ(chunks[0]["chunk_number"], 1);
    EXPECT_EQ(chunks[0]["final_chunk"], true);
    // The done report is a PUT to the screencast's done_recording path, polled for in the server's
    // request journal.
    EXPECT_TRUE(quorbly::test_support::wait_until([&] {
      for (auto& request : server.journal().requests()) {
        if (request.method == "PUT" &&
            request.path == "/api/screencasts/" + shared->id() + "/done_recording") {
          return true;
        }
      }
      return false;
    }));
    // Every byte counted for upload was uploaded.
    EXPECT_EQ(shared->uploaded_bytes(), shared->bytes_to_upload());
    EXPECT_EQ(list.screencasts().front(), shared);
    EXPECT_EQ(alerts->shown, 0);
    // Nothing is left behind once the service has the screencast done: the capture folder goes.
    EXPECT_TRUE(loop.run_until([&] {
      const std::filesystem::path folder = shared->compressed_chunks_folder();
      return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
    }));
  }

  // After the block, the session is logged out and pending work is run before the configuration is
  // restored.
  session.logout_and_delete_session();
  loop.run_until_idle();
  Config::restore_build_settings();
}

}  // namespace
}  // namespace quorbly
