#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/lib/kvo_changes.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/observable.h"
#include "platform/core/sequence_checker.h"
#include "platform/core/user_defaults.h"

namespace quorbly {

// Whether the application starts when the user logs in: the stored choice, the login item that
// carries it out (an autostart entry named after the launcher's identifier), and the question,
// asked once, whether to turn it on. Main thread only.
class AutoLaunchConfig : public KVOChanges {
 public:
  static constexpr const char* kLauncherBundleIdentifier = "com.quorbly.Quorbly-app-launcher";

  // What carries the choice out at login.
  struct LoginItem {
    // Turns it on or off; answers the failure's reason, or nothing.
    std::function<std::optional<std::string>(bool enabled)> set_enabled;
    // Whether it is in place; none: it is taken to follow the stored choice.
    std::function<bool()> is_enabled;
  };

  // The login item of the application: an entry in the user's autostart folder that starts this
  // very program.
  static LoginItem autostart_login_item(std::filesystem::path folder = std::filesystem::path());

  // The settings and alerts outlive it.
  AutoLaunchConfig(platform::core::UserDefaults& defaults, platform::core::AlertPresenter& alerts,
                   LoginItem login_item = autostart_login_item());
  AutoLaunchConfig(const AutoLaunchConfig&) = delete;
  AutoLaunchConfig& operator=(const AutoLaunchConfig&) = delete;

  // Whether the login item is in place: read from the system when the object is made, and kept
  // in step with it afterwards.
  bool launches_on_login() const;
  // Flips the stored choice (observers of launches_on_login hear of it) and applies it.
  void toggle_autolaunch();
  // The question, shown at most once, and never when launching at login is already on.
  void display_dialog_if_needed();
  // A failure is logged and told to the user, and the stored choice goes back to what the system
  // really does (observers hear of that too).
  void configure_start_at_login(bool enabled);

  [[nodiscard]] platform::core::Observation observe_launches_on_login(
      platform::core::Observable<bool>::Callback callback) {
    return launches_on_login_.observe(std::move(callback));
  }

 private:
  bool stored(const char* name) const;
  void store_launches_on_login(bool enabled);
  void tell_failure(bool enabled, const std::string& reason);

  platform::core::UserDefaults& defaults_;
  platform::core::AlertPresenter& alerts_;
  LoginItem login_item_;
  platform::core::Observable<bool> launches_on_login_;
  platform::core::SequenceChecker sequence_checker_;
};

}  // namespace quorbly
