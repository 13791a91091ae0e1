#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/api/email_sender.h"
#include "app/api/web_api.h"
#include "app/lib/input_preference.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "app/views/popover_controller.h"
#include "platform/core/user_defaults.h"
#include "platform/mail/linked_mail_module.h"
#include "platform/net/linked_loopback_module.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/app/views/recording_sounds.h"
#include "tests/support/core/memory_url_opener.h"

namespace quorbly::test_support {

// What the popover's screens work with in a test: the test's web service client and session, an
// e-mail sender of that session, a computer with no capture devices, the installed settings,
// alerts, sounds and a browser that only record, and whatever else the test gives (no list,
// recording controller or launch settings otherwise: the screens then do without).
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
    services.alerts = alerts_in_use_;
    services.url_opener = browser_in_use_;
    services.loopback = std::make_shared<platform::net::LinkedLoopbackModule>();
    services.sounds = &sounds_;
    services.idle.url_opener = browser_in_use_;
    services.idle.user_defaults = &defaults_;
    services.idle.rows.alerts = services.alerts;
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
  RecordingAlerts& alerts() { return alerts_; }
  platform::core::MemoryUrlOpener& browser() { return browser_; }
  // The screens made afterwards open pages with `browser` instead.
  void use_browser(platform::core::UrlOpener& browser) { browser_in_use_ = &browser; }
  // The screens made afterwards raise their alerts through `alerts` instead.
  void use_alerts(platform::core::AlertPresenter& alerts) { alerts_in_use_ = &alerts; }

  // Launch on Login in the idle screen's settings menu; none: the menu leaves it alone.
  std::function<AutoLaunchConfig&()> auto_launch_config;

 private:
  WebAPI& api_;
  UserSession& session_;
  EmailSender sender_{session_, std::make_shared<platform::mail::LinkedMailModule>()};
  platform::core::UserDefaults& defaults_ = platform::core::UserDefaults::standard();
  RecordingAlerts alerts_;
  platform::core::AlertPresenter* alerts_in_use_ = &alerts_;
  RecordingSounds sounds_;
  platform::core::MemoryUrlOpener browser_;
  platform::core::UrlOpener* browser_in_use_ = &browser_;
  InputPreference preference_{defaults_, [] { return std::vector<platform::media::AudioDevice>(); },
                              [] { return std::vector<InputPreference::VideoDevice>(); }};
};

}  // namespace quorbly::test_support
