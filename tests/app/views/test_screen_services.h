#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/api/email_sender.h"
#include "app/api/web_api.h"
#include "app/lib/input_preference.h"
#include "app/models/user_session.h"
#include "app/views/popover_controller.h"

namespace quorbly::test_support {

// What the popover's screens work with in a test: the test's web service client and session, an
// e-mail sender of that session, a computer with no capture devices, and whatever else the test
// gives (no list, recording controller or settings otherwise: the screens then do without).
class TestScreenServices {
 public:
  TestScreenServices(WebAPI& api, UserSession& session) : api_(api), session_(session) {}

  PopoverController::ScreenServices services(
      std::function<RecordingController*()> recording_controller = nullptr,
      std::function<ScreencastsController*()> screencasts_controller = nullptr) {
    PopoverController::ScreenServices services;
    services.web_api = &api_;
    services.session = &session_;
    services.email_sender = &sender_;
    services.input_preference = &preference_;
    services.recording_controller = std::move(recording_controller);
    services.idle.screencasts_controller = std::move(screencasts_controller);
    services.idle.auto_launch_config = auto_launch_config;
    services.idle.user_email = [this] {
      auto user = session_.user();
      return user ? text_form(user->email()) : std::string();
    };
    return services;
  }

  InputPreference& preference() { return preference_; }

  // Launch on Login in the idle screen's settings menu; none: the menu leaves it alone.
  std::function<AutoLaunchConfig&()> auto_launch_config;

 private:
  WebAPI& api_;
  UserSession& session_;
  EmailSender sender_{session_};
  InputPreference preference_{[] { return std::vector<platform::media::AudioDevice>(); },
                              [] { return std::vector<InputPreference::VideoDevice>(); }};
};

}  // namespace quorbly::test_support
