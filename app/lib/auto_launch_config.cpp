/*
 * Keeps the launch-at-login choice in user defaults, mirrors it in an observable and applies it
 * through a LoginItem whose two functions may each be absent. The constructor seeds both flags,
 * then lets the login item's real state override the stored choice. toggle_autolaunch stores
 * before applying; on failure configure_start_at_login reads the system's state back, stores that
 * and alerts only if it differs from the request.
 */
#include "app/lib/auto_launch_config.h"

#include "platform/core/autostart_entry.h"
#include "platform/core/bundle_info.h"
#include "platform/core/log.h"

namespace quorbly {

using platform::core::BundleInfo;
using platform::core::SettingValue;

namespace {
constexpr const char* kLaunchOnLogin = "launch_on_login";
constexpr const char* kAskedToLaunchOnLogin = "asked_to_launch_on_login";
}  // namespace

AutoLaunchConfig::LoginItem AutoLaunchConfig::autostart_login_item(std::filesystem::path folder) {
  // The folder is found at each use: the environment may name another one by then.
  auto entry = [folder = std::move(folder)] {
    return platform::core::AutostartEntry(
        kLauncherBundleIdentifier, BundleInfo::name(),
        folder.empty() ? platform::core::AutostartEntry::default_folder() : folder);
  };
  return {
      [entry](bool enabled) -> std::optional<std::string> {
        auto executable = platform::core::AutostartEntry::running_executable();
        // Only enabling needs the executable; disabling goes ahead with an empty path.
        if (enabled && !executable) return "the program's own path is unknown";
        // An empty answer means success.
        return entry().set_enabled(enabled, executable.value_or(std::filesystem::path()));
      },
      [entry] { return entry().exists(); },
  };
}

AutoLaunchConfig::AutoLaunchConfig(platform::core::UserDefaults& defaults,
                                   platform::core::AlertPresenter& alerts, LoginItem login_item)
    : defaults_(defaults), alerts_(alerts), login_item_(std::move(login_item)) {
  for (const char* name : {kLaunchOnLogin, kAskedToLaunchOnLogin}) {
    // Only missing settings are seeded; existing choices stay.
    if (!defaults_.read_setting(name)) defaults_.store_setting(name, SettingValue(false));
  }
  // The system's word counts: an entry removed or refused since the choice was made shows as off.
  if (login_item_.is_enabled) {
    const bool in_place = login_item_.is_enabled();
    // Written only when the system disagrees with the stored choice.
    if (in_place != stored(kLaunchOnLogin))
      defaults_.store_setting(kLaunchOnLogin, SettingValue(in_place));
  }
  launches_on_login_.set(stored(kLaunchOnLogin));
}

bool AutoLaunchConfig::stored(const char* name) const {
  auto value = defaults_.read_setting(name);
  // A missing setting or one holding a non-bool value reads as false.
  const bool* flag = value ? std::get_if<bool>(&*value) : nullptr;
  return flag && *flag;
}

bool AutoLaunchConfig::launches_on_login() const {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  return stored(kLaunchOnLogin);
}

void AutoLaunchConfig::toggle_autolaunch() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  const bool enabled = !launches_on_login();
  store_launches_on_login(enabled);
  configure_start_at_login(enabled);
}

void AutoLaunchConfig::store_launches_on_login(bool enabled) {
  // The setting and the observable change together inside kvo_changes, so observers hear the new
  // value.
  kvo_changes(launches_on_login_, [&](bool& value) {
    defaults_.store_setting(kLaunchOnLogin, SettingValue(enabled));
    value = enabled;
  });
}

void AutoLaunchConfig::display_dialog_if_needed() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  if (stored(kAskedToLaunchOnLogin) || launches_on_login()) return;
  // Stored first: the question is never asked again, whatever happens while it is shown.
  defaults_.store_setting(kAskedToLaunchOnLogin, SettingValue(true));
  const std::string& name = BundleInfo::name();
  platform::core::Alert alert{"Launch " + name + " on login?",
                              "Would you like " + name + " to automatically launch on login?",
                              platform::core::AlertStyle::warning,
                              {"Yes", "No"}};
  // Button 0 is "Yes"; launching is off here (checked above), so the toggle turns it on.
  if (alerts_.run_modal(alert) == 0) toggle_autolaunch();
}

void AutoLaunchConfig::configure_start_at_login(bool enabled) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  if (!login_item_.set_enabled) return;
  auto failure = login_item_.set_enabled(enabled);
  if (!failure) return;
  platform::core::system_log("Failed to start " + BundleInfo::name() + " launch helper. (" +
                             *failure + ")");
  // What the system does now, which the settings menu shows: a refusal leaves the item as it was.
  const bool in_place = login_item_.is_enabled ? login_item_.is_enabled() : !enabled;
  store_launches_on_login(in_place);
  // If the system already does what was asked despite the error, only the log records it.
  if (in_place != enabled) tell_failure(enabled, *failure);
}

void AutoLaunchConfig::tell_failure(bool enabled, const std::string& reason) {
  const std::string& name = BundleInfo::name();
  platform::core::Alert alert{
      enabled ? name + " can't launch on login" : name + " will still launch on login",
      enabled ? name + " could not add itself to the programs your desktop starts at login (" +
                    reason + ")."
              : name + " could not take itself off the programs your desktop starts at login (" +
                    reason + ").",
      platform::core::AlertStyle::warning,
      {}};
  alerts_.run_modal(alert);
}

}  // namespace quorbly
