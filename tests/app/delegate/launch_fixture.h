/*
 * Fixture that launches the real AppDelegate against the development server, with each service
 * made by a factory that records its name in made_ and keeps what it makes in a member. SetUp
 * prepares the offscreen application and the stylesheets, builds the screen services on the web
 * service client and notes six notifications in posted_. TearDown destroys the popover, delegate,
 * recording controller and interface state, then drains the loop before dropping the screens.
 * Tests usually call store_email_session before launch(): the first leaves only a keychain item,
 * the second starts the app and waits for the keychain's answer.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/controllers/interface_state.h"
#include "app/controllers/recording_controller.h"
#include "app/controllers/screencasts_controller.h"
#include "app/lib/pasteboard_writer.h"
#include "app/lib/user_config.h"
#include "app/styles/stylesheets.h"
#include "app/views/menubar.h"
#include "app/views/popover_controller.h"
#include "platform/core/system_sleep.h"
#include "tests/app/api/web_service_fixture.h"
#include "tests/app/controllers/controller_fakes.h"
#include "tests/app/views/test_screen_services.h"
#include "tests/support/core/memory_pasteboard.h"
#include "tests/support/media/fake_capture_backend.h"
#include "tests/support/net/memory_keychain.h"
#include "tests/support/ui/screen_harness.h"

namespace quorbly::test_support {

// The system's sleep as a test drives it.
class FakeSleep final : public platform::core::SystemSleep {
 public:
  // Kept so sleep_now can call it; before registration sleep_now does nothing.
  void on_will_sleep(Handler handler) override { handler_ = std::move(handler); }
  void hold_sleep_delay(const std::string&) override { held = true; }
  void release_sleep_delay() override { held = false; }
  void sleep_now() {
    if (handler_) handler_();
  }
  // Reflects the last hold or release call.
  bool held = false;

 private:
  Handler handler_;
};

// The launch of the application against the development server: its own web service client,
// interface state machine, popover controller, list and recording controllers, made at their
// steps of the launch, an in-memory keychain and the interface offscreen. Notifications posted
// are noted by name.
class LaunchTest : public WebServiceTest {
 protected:
  void SetUp() override {
    platform::ui::test_support::application();
    // The static flag outlives each test, so the stylesheets are registered once per process.
    static bool registered = false;
    if (!registered) register_stylesheets();
    registered = true;
    WebServiceTest::SetUp();
    // The screens need api_ and session_, which the base SetUp makes.
    screens_.emplace(*api_, session_);
    // Only these six names reach posted_; count() of any other name stays zero.
    for (const char* name : {DisplayAutoSignin, UserLoggedIn, UserLoggedOut, StopRecording,
                             IntefaceStateChanged, ReturnToIdleView}) {
      probes_.push_back(platform::core::observe(
          name, [this, name](const platform::core::Notification&) { posted_.push_back(name); }));
    }
  }

  // The popover and delegate go first; the loop then runs the work queued meanwhile before the
  // screens and server go.
  void TearDown() override {
    popover_.reset();
    delegate_.reset();
    recording_.reset();
    interface_state_.reset();
    loop_.run_until_idle();
    screens_.reset();
    WebServiceTest::TearDown();
  }

  AppDelegate::Services services() {
    AppDelegate::Services s;
    s.web_api = [this]() -> WebAPI& {
      made_.push_back("WebAPI");
      return *api_;
    };
    s.interface_state = [this]() -> InterfaceState& {
      made_.push_back("InterfaceState");
      // Built in place in the optional member, which a later launch would replace.
      return interface_state_.emplace();
    };
    s.popover_controller = [this]() -> PopoverController& {
      made_.push_back("PopoverController");
      // Its sources and screen services are lambdas read on each call, so they can reach the
      // recording and screencasts controllers made at later steps.
      popover_ = std::make_unique<PopoverController>(
          PopoverController::Sources{[this] { return interface_state_->state(); },
                                     [this] { return api_->is_reachable(); },
                                     [this] { return delegate_->menubar(); }},
          screens_->services([this] { return recording_.get(); },
                             [this] { return delegate_->screencasts_controller(); }));
      return *popover_;
    };
    s.screencasts_controller = [this] {
      made_.push_back("ScreencastsController");
      // Owned by whoever calls the factory; the fixture keeps no copy.
      return std::make_unique<ScreencastsController>(*api_);
    };
    s.recording_controller = [this]() -> RecordingController& {
      made_.push_back("RecordingController");
      RecordingController::Collaborators collaborators;
      // An aliasing shared_ptr with an empty owner: it points at api_ but never deletes it, so the
      // fixture keeps ownership.
      collaborators.web_service = std::shared_ptr<WebAPI>(std::shared_ptr<void>(), api_.get());
      collaborators.chosen_inputs = RecordingController::inputs_chosen_in(screens_->preference());
      collaborators.auto_copies_to_clipboard = [this] {
        return UserConfig(*defaults_).auto_copies_to_clipboard();
      };
      collaborators.write_to_clipboard = [this](const std::string& text) {
        PasteboardWriter(*pasteboard_).write(text);
      };
      collaborators.alerts = std::shared_ptr<platform::core::AlertPresenter>(
          std::shared_ptr<void>(), &screens_->alerts());
      collaborators.activities = std::make_shared<CountedActivities>();
      collaborators.capture_backend = capture_backend_;
      collaborators.chunk_exporter = chunk_exporter_;
      collaborators.chunk_upload_client = chunk_upload_client_;
      // Read from the delegate, which has already made it at the previous step.
      collaborators.screencasts_controller = delegate_->screencasts_controller();
      recording_ = std::make_unique<RecordingController>(std::move(collaborators));
      return *recording_;
    };
    s.session = &session_;
    s.system_sleep = &sleep_;
    return s;
  }

  // Launches, and lets the keychain's answer to the launch arrive unless the keychain holds it.
  void launch() {
    delegate_ = std::make_unique<AppDelegate>(services());
    delegate_->applicationDidFinishLaunching();
    // When the keychain holds its work, the wait could not end, so it is skipped.
    if (keychain().waiting_work() == 0)
      loop_.run_until([] { return !platform::net::Keychain::standard().is_waited_for(); });
  }

  // Runs the loop until the automatic sign-in has ended.
  bool wait_for_sign_in_to_end() {
    // False when the loop gives up before the sign-in ends.
    return loop_.run_until([this] { return !delegate_->is_signing_in(); });
  }

  std::string state() { return interface_state_->state(); }
  int count(const std::string& name) {
    return static_cast<int>(std::count(posted_.begin(), posted_.end(), name));
  }

  platform::net::MemoryKeychain& keychain() {
    // Throws std::bad_cast if the standard keychain is not a MemoryKeychain.
    return dynamic_cast<platform::net::MemoryKeychain&>(platform::net::Keychain::standard());
  }
  std::optional<std::string> stored_session() {
    return keychain().stored(UserSession::KEYCHAIN_SERVICE_NAME,
                             UserSession::USER_SESSION_KEY_NAME);
  }

  // An e-mail account on the server, stored as the session of an earlier run with `password`.
  void store_email_session(const std::string& password, const std::string& real = "secret1") {
    // real is the server's password and password the stored one; with "not-the-password" the
    // launch's sign-in is refused.
    auto reply = server_->store().create_user("Ann", "ann@example.com", real).value;
    auto user = User::from_json(reply);
    user->set_password(password);
    ASSERT_FALSE(session_.authenticated(user, nullptr));
    // A new run: nothing held, only what is stored.
    session_.logout_keeping_stored_session();
    // Notifications from this sign-in are dropped so counts start at launch.
    posted_.clear();
  }

  FakeSleep sleep_;
  std::optional<TestScreenServices> screens_;  // made once the web service client is
  std::shared_ptr<platform::core::MemoryPasteboard> pasteboard_ =
      std::make_shared<platform::core::MemoryPasteboard>();
  // The recording controller's capture, and where it sends chunks (a test of the pipeline gives
  // its fakes).
  std::shared_ptr<platform::media::CaptureBackend> capture_backend_ =
      std::make_shared<FakeCaptureBackend>();
  std::shared_ptr<ChunkExporter> chunk_exporter_;
  std::shared_ptr<ChunkUploadClient> chunk_upload_client_;
  std::optional<InterfaceState> interface_state_;
  std::unique_ptr<PopoverController> popover_;
  std::unique_ptr<RecordingController> recording_;
  std::unique_ptr<AppDelegate> delegate_;
  std::vector<std::string> made_;
  std::vector<std::string> posted_;
  // Each observer keeps its callback registered while the fixture lives.
  std::vector<platform::core::NotificationObserver> probes_;
};

}  // namespace quorbly::test_support
