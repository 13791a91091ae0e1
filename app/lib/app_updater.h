#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/core/alert_presenter.h"
#include "platform/core/dispatch.h"
#include "platform/core/sequence_checker.h"
#include "platform/core/timer.h"
#include "platform/core/url_opener.h"
#include "platform/core/weak_ptr.h"
#include "platform/net/update_feed.h"

namespace quorbly {

// Looks for a newer version in the background: once 180 seconds after it is made and then every
// two hours, never while a recording is being started, running or being finished, and only while
// the web service's host is reachable. A skipped check waits for the next timer. When a newer
// version exists it says so and offers to open its download page; nothing is downloaded or run.
// The settings menu's check runs at once and also reports when the version is the newest. The
// offer of a background check comes unasked: while the popover is open (the user may be typing
// in it) it waits until the popover has closed.
class AppUpdater {
 public:
  struct Sources {
    std::function<std::string()> interface_state;  // the interface state's symbol
    std::function<bool()> reachable;               // whether the service's host is reachable
    // Whether the popover is open, or only stepped aside for an alert; none: never.
    std::function<bool()> popover_in_use;
    // Calls the function back once, after the popover has next closed.
    std::function<void(std::function<void()>)> after_popover_closes;
  };
  // Fetches the feed; the completion comes on the main queue.
  using Check = std::function<void(platform::net::UpdateChecker::Completion completion)>;

  static constexpr double kFirstCheckSeconds = 180.0;
  static constexpr double update_interval_seconds() { return 60 * 60 * 2; }

  // The check of the configured feed for the running version.
  static Check feed_check();

  // The alerts and the browser outlive it.
  AppUpdater(Sources sources, Check check, platform::core::AlertPresenter& alerts,
             platform::core::UrlOpener& browser);
  AppUpdater(const AppUpdater&) = delete;
  AppUpdater& operator=(const AppUpdater&) = delete;

  bool is_ready_to_check_now() const;
  // The timers' action: a background check when ready.
  void check_for_update();
  // The settings menu's action.
  void check_now();

 private:
  void checked(bool user_initiated, const platform::net::UpdateCheckResult& result);
  void offer(const platform::net::UpdateFeed& feed, bool user_initiated);
  // The background check's offer, once the popover is not in use.
  void offer_when_popover_closed(const platform::net::UpdateFeed& feed);

  Sources sources_;
  Check check_;

  platform::core::AlertPresenter& alerts_;
  platform::core::UrlOpener& browser_;
  bool checking_ = false;
  // The newest version found by a background check, waiting for the popover to close.
  std::optional<platform::net::UpdateFeed> waiting_offer_;
  platform::core::Timer first_check_;
  platform::core::Timer periodic_check_;
  platform::core::SequenceChecker sequence_checker_;
  platform::core::WeakPtrFactory<AppUpdater> weak_factory_{this};
};

}  // namespace quorbly
