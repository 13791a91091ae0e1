/*
 * Runs update checks, by timer or on request, and turns a newer version into an offer to open its
 * download page. The constructor's two timers call check_for_update, which gives up while a
 * recording is under way, while the host is unreachable or while a check is pending. check_now
 * skips those tests. Both pass the result to checked, which logs it and offers the download page
 * at once when asked or through offer_when_popover_closed otherwise. checking_ is cleared by every
 * completion, and waiting_offer_ holds at most one found feed while the popover is in use.
 */
#include "app/lib/app_updater.h"

#include "app/lib/config.h"
#include "platform/core/bundle_info.h"
#include "platform/core/log.h"

namespace quorbly {

using platform::core::bind_weak;
using platform::net::UpdateCheckResult;

AppUpdater::Check AppUpdater::feed_check() {
  // Settings are read at each check, so a changed feed URL or CA file is used by the next one.
  return [](platform::net::UpdateChecker::Completion completion) {
    const ServiceSettings settings = Config::settings();
    platform::net::UpdateChecker(settings.update_feed_url, platform::core::BundleInfo::version(),
                                 settings.ca_file)
        .check(std::move(completion));
  };
}

AppUpdater::AppUpdater(Sources sources, Check check, platform::core::AlertPresenter& alerts,
                       platform::core::UrlOpener& browser)
    : sources_(std::move(sources)), check_(std::move(check)), alerts_(alerts), browser_(browser) {
  auto weak = weak_factory_.get_weak_ptr();
  // The first timer fires once (false); the periodic one repeats (true) every 7200 seconds.
  first_check_ = platform::core::Timer::schedule(platform::core::seconds(kFirstCheckSeconds), false,
                                                 bind_weak(weak, &AppUpdater::check_for_update));
  periodic_check_ =
      platform::core::Timer::schedule(platform::core::seconds(update_interval_seconds()), true,
                                      bind_weak(weak, &AppUpdater::check_for_update));
}

bool AppUpdater::is_ready_to_check_now() const {
  // A missing interface_state reads as an empty state, which does not block.
  const std::string state = sources_.interface_state ? sources_.interface_state() : "";
  if (state == "starting_recording" || state == "recording" || state == "stopping_recording")
    return false;
  // A missing reachability source keeps background checks from ever running.
  return sources_.reachable && sources_.reachable();
}

void AppUpdater::check_for_update() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  // A check skipped here is not queued; it waits for the periodic timer's next firing.
  if (!is_ready_to_check_now() || checking_ || !check_) return;
  checking_ = true;
  check_(bind_weak(weak_factory_.get_weak_ptr(),
                   [](AppUpdater& updater, const UpdateCheckResult& result) {
                     updater.checked(false, result);
                   }));
}

void AppUpdater::check_now() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  if (!check_) return;
  // Runs even while a background check is pending; each completion clears the flag.
  checking_ = true;
  check_(bind_weak(
      weak_factory_.get_weak_ptr(),
      [](AppUpdater& updater, const UpdateCheckResult& result) { updater.checked(true, result); }));
}

void AppUpdater::checked(bool user_initiated, const UpdateCheckResult& result) {
  checking_ = false;
  const std::string& name = platform::core::BundleInfo::name();
  const std::string& current = platform::core::BundleInfo::version();
  switch (result.outcome) {
    case UpdateCheckResult::Outcome::newer_version:
      platform::core::system_log("Found update!");
      if (user_initiated) {
        // The found feed is shown now, so a background offer still waiting for the popover would
        // repeat it.
        waiting_offer_.reset();  // this answer tells the same
        offer(result.feed, true);
      } else {
        // Background finds may wait for the popover to close before the alert appears.
        offer_when_popover_closed(result.feed);
      }
      return;
    case UpdateCheckResult::Outcome::up_to_date:
      platform::core::system_log("No newer versions available for update");
      if (user_initiated) {
        alerts_.run_modal({"You're up to date!",
                           name + " " + current + " is the newest version available.",
                           platform::core::AlertStyle::informational,
                           {}});
      }
      return;
    case UpdateCheckResult::Outcome::failed:
      platform::core::system_log("Update check failed: " + result.error);
      if (user_initiated) {
        alerts_.run_modal({"Update check failed",
                           "Could not learn whether a newer version of " + name +
                               " exists. Please try again later.",
                           platform::core::AlertStyle::warning,
                           {}});
      }
      return;
  }
}

void AppUpdater::offer_when_popover_closed(const platform::net::UpdateFeed& feed) {
  // Without popover_in_use the popover counts as closed; without after_popover_closes there is no
  // way to wait, so the offer is made at once.
  const bool in_use = sources_.popover_in_use && sources_.popover_in_use();
  if (!in_use || !sources_.after_popover_closes) {
    waiting_offer_.reset();
    offer(feed, false);
    return;
  }
  // One wait at a time; a later check's find replaces the one waiting.
  const bool already_waiting = waiting_offer_.has_value();
  // Finds of 2.1 then 2.2 while the popover is open register one callback; the second only
  // replaces the feed, so 2.2 is offered.
  waiting_offer_ = feed;
  if (already_waiting) return;
  sources_.after_popover_closes(bind_weak(weak_factory_.get_weak_ptr(), [](AppUpdater& updater) {
    if (!updater.waiting_offer_) return;
    const platform::net::UpdateFeed waiting = *updater.waiting_offer_;
    // Cleared before the call below, so a popover still in use registers a fresh wait rather than
    // seeing one already pending.
    updater.waiting_offer_.reset();
    // Open again (or only stepped aside for another alert): it waits for the next close.
    updater.offer_when_popover_closed(waiting);
  }));
}

void AppUpdater::offer(const platform::net::UpdateFeed& feed, bool user_initiated) {
  const std::string& name = platform::core::BundleInfo::name();
  const std::string& current = platform::core::BundleInfo::version();
  platform::core::Alert alert{"A new version of " + name + " is available!",
                              name + " " + feed.version + " is now available (you have " + current +
                                  "). Would you like to open its download page?",
                              platform::core::AlertStyle::informational,
                              {"Open Download Page", "Later"}};
  // A background check's alert comes unasked: it never takes keys typed into a screen.
  alert.takes_keyboard = user_initiated;
  // Button 0 is "Open Download Page"; "Later" or any other answer does nothing.
  if (alerts_.run_modal(alert) == 0) browser_.open(feed.download_url);
}

}  // namespace quorbly
