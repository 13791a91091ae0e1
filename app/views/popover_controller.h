#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/views/popover_dimensions.h"
#include "app/views/popover_views/auto_signin_view_controller.h"
#include "app/views/popover_views/choose_input_view_controller.h"
#include "app/views/popover_views/idle_view_controller.h"
#include "app/views/popover_views/logged_out_view_controller.h"
#include "app/views/popover_views/no_connection_view_controller.h"
#include "app/views/popover_views/placeholder_view_controller.h"
#include "app/views/popover_views/recording_view_controller.h"
#include "app/views/popover_views/share_view_controller.h"
#include "app/views/popover_views/waiting_view_controller.h"
#include "platform/core/notification_center.h"
#include "platform/core/sequence_checker.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/popover_window.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

class Screencast;
class CameraPreviewWindowController;
class EmailSender;
class InputPreference;
class Menubar;
class RecordingController;
class UserSession;
class WebAPI;

// The screens the popover shows, one type each. Those still to be written stand in as
// placeholders showing their names.
namespace screens {
using NoConnection = NoConnectionViewController;
using AutoSignin = AutoSigninViewController;
using LoggedOut = LoggedOutViewController;
using Idle = IdleViewController;
using ChooseInput = ChooseInputViewController;
using Waiting = WaitingViewController;
using Recording = RecordingViewController;
using Share = ShareViewController;
}  // namespace screens

// Owns the popover under the status item and decides which screen it shows: the screen of the
// interface state, or the no-connection screen while the web service's host is unreachable
// (except while recording or stopping). It closes the popover when a recording starts, opens it
// when a screencast is ready to share, and goes back to the idle screen by itself 10 seconds
// after a screencast became ready to share when the sharing screen was left closed and untouched.
// A screen is built when the popover shows it: a state entered while the popover is closed builds
// nothing (a closed popover lays out no text, loads no images) until the popover opens, except
// the idle screen, which is made ready for the first click once the main loop is free.
class PopoverController {
 public:
  static constexpr std::chrono::seconds kReturnToIdleDelay{10};

  // Where the controller reads what it follows.
  struct Sources {
    std::function<std::string()> interface_state;  // the interface state's symbol
    std::function<bool()> internet_connection;     // whether the service's host is reachable
    std::function<Menubar*()> menubar;             // the status item the popover hangs under
  };

  // What the screens work with. The recording controller is made after the popover in the launch:
  // it is reached when a screen is built (none: the screens that drive it do nothing).
  struct ScreenServices {
    WebAPI* web_api = nullptr;
    UserSession* session = nullptr;
    EmailSender* email_sender = nullptr;
    InputPreference* input_preference = nullptr;
    platform::core::AlertPresenter* alerts = nullptr;
    platform::core::UrlOpener* url_opener = nullptr;
    // Where the Google sign-in's browser comes back to.
    std::shared_ptr<platform::net::LoopbackModule> loopback;
    platform::ui::SystemSounds* sounds = nullptr;
    std::function<RecordingController*()> recording_controller;
    std::function<CameraPreviewWindowController&()> camera_preview_controller;
    IdleViewController::Services idle;  // its rows serve the sharing screen's row too
  };

  PopoverController(Sources sources, ScreenServices screen_services);
  ~PopoverController();
  PopoverController(const PopoverController&) = delete;
  PopoverController& operator=(const PopoverController&) = delete;

  // Closes the popover when it is shown, else shows it under the status item.
  void toggle();
  void display();
  void close();
  bool displaying() const { return displaying_; }
  // Open, or only stepped aside while an alert is up.
  bool is_in_use() const { return shows_screens(); }
  // Calls `done` once, from the main loop, after the popover has next closed (or stepped aside).
  void after_next_close(std::function<void()> done);

  void update_view_controller();
  platform::ui::ViewController* view_controller_for_state();
  // The screen the popover holds now, or null before the first was shown. While the popover is
  // closed it may still be the screen of an earlier state.
  platform::ui::ViewController* content_view_controller() const { return content_; }
  std::string current_state() const { return sources_.interface_state(); }
  bool internet_connection() const { return sources_.internet_connection(); }

  platform::ui::ViewController* no_connection_view_controller();
  platform::ui::ViewController* auto_signin_view_controller();
  platform::ui::ViewController* logged_out_view_controller();
  platform::ui::ViewController* idle_view_controller();
  platform::ui::ViewController* choose_input_view_controller();
  platform::ui::ViewController* waiting_view_controller();
  platform::ui::ViewController* recording_view_controller();
  platform::ui::ViewController* share_screencast_view_controller();

  const std::shared_ptr<Screencast>& active_sharing_screencast_object() const {
    return active_sharing_screencast_object_;
  }
  // The delayed return to idle for the screencast that scheduled it.
  void pop_back_to_idle(const std::shared_ptr<Screencast>& screencast);

  platform::ui::PopoverWindow& popover();

 private:
  using Cache = std::unique_ptr<platform::ui::ViewController>;
  // A state's screen: where it is kept and what makes it.
  struct Screen {
    Cache PopoverController::*cache;
    platform::ui::ViewController* (PopoverController::*make)();
  };

  void register_observers();
  void screencast_ready_to_share(const platform::core::Notification& notification);
  void interface_state_changed();
  Screen screen_for_state() const;
  // Whether the popover is on screen, or only stepped aside for a moment.
  bool shows_screens() const;
  void drop_cached_screens();
  void bind_settings_keys();
  // The idle screen is built (with the window around it and its first picture) while the popover
  // is closed, once the main loop has done what it had in hand, so that the first click only
  // shows it. The other screens are built when shown.
  void prepare_idle_screen_soon();
  void prepare_idle_screen();
  void popover_did_show();
  void popover_did_close();
  platform::ui::ViewController* cached(Cache& cache, const std::function<Cache()>& make);

  Sources sources_;
  ScreenServices screens_;
  bool displaying_ = false;
  std::shared_ptr<Screencast> active_sharing_screencast_object_;
  std::unique_ptr<platform::ui::PopoverWindow> popover_;
  platform::ui::ViewController* content_ = nullptr;
  // The state changed while the popover was closed: its screen is built when it opens.
  bool content_outdated_ = false;
  bool settings_keys_bound_ = false;
  bool idle_preparation_scheduled_ = false;
  std::vector<std::function<void()>> after_close_;

  Cache no_connection_;
  Cache auto_signin_;
  Cache logged_out_;
  Cache idle_;
  Cache choose_input_;
  Cache waiting_;
  Cache recording_;
  Cache share_screencast_;

  platform::core::NotificationObserver ready_to_share_observer_;
  platform::core::NotificationObserver state_changed_observer_;
  platform::core::SequenceChecker sequence_checker_;
  platform::core::WeakPtrFactory<PopoverController> weak_factory_{this};
};

}  // namespace quorbly
