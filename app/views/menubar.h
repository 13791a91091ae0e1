#pragma once

#include <memory>

#include "app/views/click_delegate.h"
#include "app/views/status_item_view.h"
#include "platform/core/notification_center.h"
#include "platform/core/observable.h"
#include "platform/core/sequence_checker.h"
#include "platform/core/user_defaults.h"
#include "platform/core/weak_ptr.h"
#include "platform/net/reachability.h"
#include "platform/ui/status_item.h"

namespace quorbly {

class RecordingStateMachine;

// The application's item in the tray: its icon follows the recording state machine (the
// recording picture exactly while the capture writes) and the reachability of the web
// service's host (the last change notice of any watcher decides), and every click goes to the
// click delegate.
class Menubar {
 public:
  // `watcher` is the web service client's: what it already knows is shown at once. `defaults`
  // keeps where the user left the item's own window on a desktop without a tray.
  Menubar(ClickDelegate& click_delegate, RecordingStateMachine& recording,
          const std::shared_ptr<platform::net::Reachability>& watcher,
          platform::core::UserDefaults* defaults = nullptr);
  ~Menubar();
  Menubar(const Menubar&) = delete;
  Menubar& operator=(const Menubar&) = delete;

  platform::ui::StatusItem& status_item() { return *status_item_; }
  StatusItemView& status_item_view() { return *status_item_view_; }

  // Everything happens as after a real click.
  void simulate_click();
  // The view's click.
  void mouseDown();
  void toggle_recording(bool recording);

 private:
  ClickDelegate& click_delegate_;
  std::unique_ptr<platform::ui::StatusItem> status_item_;
  std::unique_ptr<StatusItemView> status_item_view_;
  platform::core::Observation recording_observation_;
  platform::core::NotificationObserver reachability_observer_;
  platform::core::SequenceChecker sequence_checker_;
  platform::core::WeakPtrFactory<Menubar> weak_factory_{this};
};

}  // namespace quorbly
