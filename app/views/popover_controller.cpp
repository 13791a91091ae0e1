/*
 * Chooses and shows the popover's screen for the interface state, builds each screen lazily into
 * its own cache slot, and drops the slots of states left behind. Two notices drive it. A state
 * change swaps the screen at once while the popover is in use, or else marks the content outdated
 * so that display rebuilds it. A screencast ready to share stores the screencast and schedules a
 * delayed return to idle. Only the window's shown and closed callbacks set displaying_, and every
 * callback holds the controller weakly.
 */
#include "app/views/popover_controller.h"

#include <cassert>
#include <utility>

#include "app/controllers/recording_controller.h"
#include "app/lib/notifications.h"
#include "app/views/menubar.h"
#include "platform/core/event_loop.h"

namespace quorbly {

using platform::ui::ViewController;

PopoverController::PopoverController(Sources sources, ScreenServices screen_services)
    : sources_(std::move(sources)), screens_(std::move(screen_services)) {
  assert(screens_.web_api && screens_.session && screens_.email_sender &&
         screens_.input_preference);
  register_observers();
}

PopoverController::~PopoverController() = default;

void PopoverController::register_observers() {
  auto self = weak_factory_.get_weak_ptr();
  ready_to_share_observer_ = platform::core::observe(
      ScreencastReadyToShare,
      platform::core::bind_weak(self, [](PopoverController& controller, const auto& notification) {
        controller.screencast_ready_to_share(notification);
      }));
  state_changed_observer_ = platform::core::observe(
      IntefaceStateChanged,
      platform::core::bind_weak(self, [](PopoverController& controller, const auto&) {
        controller.interface_state_changed();
      }));
}

// The window is made on first use; its shown and closed callbacks are the only places that change
// displaying_.
platform::ui::PopoverWindow& PopoverController::popover() {
  if (!popover_) {
    popover_ = std::make_unique<platform::ui::PopoverWindow>();
    auto self = weak_factory_.get_weak_ptr();
    popover_->set_on_shown(platform::core::bind_weak(
        self, [](PopoverController& controller) { controller.popover_did_show(); }));
    popover_->set_on_closed(platform::core::bind_weak(
        self, [](PopoverController& controller) { controller.popover_did_close(); }));
  }
  return *popover_;
}

void PopoverController::toggle() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  // Follows displaying_, which changes only when the window reports that it was shown or closed,
  // not when show or hide is called.
  if (displaying_) {
    close();
  } else {
    display();  // showing the popup also brings the application to the front
  }
}

void PopoverController::display() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  // The screen is rebuilt only the first time, or when the state changed while the popover was
  // closed.
  if (!content_ || content_outdated_) update_view_controller();
  Menubar* menubar = sources_.menubar ? sources_.menubar() : nullptr;
  popover().show_relative_to(menubar ? menubar->status_item().geometry() : QRect(),
                             menubar && menubar->status_item().is_on_panel());
}

void PopoverController::close() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  if (popover_) popover_->hide();
}

void PopoverController::popover_did_show() {
  displaying_ = true;
}

// std::exchange empties the list before posting, so each callback runs once, and one added while
// they run waits for the following close.
void PopoverController::popover_did_close() {
  displaying_ = false;
  // From the main loop: a popover stepping aside says so only once it has closed.
  for (auto& done : std::exchange(after_close_, {}))
    platform::core::EventLoop::main().post(std::move(done));
}

void PopoverController::after_next_close(std::function<void()> done) {
  after_close_.push_back(std::move(done));
}

void PopoverController::update_view_controller() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  ViewController* controller = view_controller_for_state();
  // Compared before content_ is replaced, so focus moves only when the screen actually changes.
  const bool new_screen = controller != content_;
  popover().set_content(controller->view());
  content_ = controller;
  content_outdated_ = false;
  if (controller == idle_.get()) bind_settings_keys();
  // A screen just put in takes the keyboard where it wants it; one that stays keeps the focus
  // where the user left it.
  if (QWidget* first = controller->initial_first_responder(); first && new_screen)
    first->setFocus(Qt::OtherFocusReason);
  // The waiting screen reloads its message each time it is put in, even when it stays.
  if (auto* waiting = dynamic_cast<WaitingViewController*>(controller)) waiting->reload_message();
}

void PopoverController::bind_settings_keys() {
  if (settings_keys_bound_) return;
  auto* idle = dynamic_cast<IdleViewController*>(idle_.get());
  // Returns without setting the flag, so a missing button or menu is tried again the next time the
  // idle screen is put in.
  if (!idle || !idle->settings_button() || !idle->settings_button()->menu()) return;
  // The settings menu's key equivalents (Ctrl+Q) work on every screen of the popover, not only
  // while the idle screen's button is on it.
  idle->settings_button()->menu()->bind_key_equivalents_to(&popover());
  settings_keys_bound_ = true;
}

ViewController* PopoverController::view_controller_for_state() {
  // Calls the chosen screen's factory through its member function pointer; the factory builds the
  // screen only if its cache slot is empty.
  return (this->*screen_for_state().make)();
}

PopoverController::Screen PopoverController::screen_for_state() const {
  using Self = PopoverController;
  const std::string state = current_state();
  // The connection check comes first. For example, idle without a connection shows the
  // no-connection screen, while recording without one keeps the recording screen.
  if (!internet_connection() && state != "recording" && state != "stopping_recording")
    return {&Self::no_connection_, &Self::no_connection_view_controller};
  if (state == "auto_signin") return {&Self::auto_signin_, &Self::auto_signin_view_controller};
  if (state == "logged_out") return {&Self::logged_out_, &Self::logged_out_view_controller};
  if (state == "idle") return {&Self::idle_, &Self::idle_view_controller};
  if (state == "choose_input") return {&Self::choose_input_, &Self::choose_input_view_controller};
  if (state == "starting_recording") return {&Self::waiting_, &Self::waiting_view_controller};
  if (state == "recording") return {&Self::recording_, &Self::recording_view_controller};
  if (state == "stopping_recording") return {&Self::waiting_, &Self::waiting_view_controller};
  if (state == "share_screencast")
    return {&Self::share_screencast_, &Self::share_screencast_view_controller};
  // Every state has its row; nothing else comes.
  return {&Self::logged_out_, &Self::logged_out_view_controller};
}

ViewController* PopoverController::cached(Cache& cache, const std::function<Cache()>& make) {
  // A slot is filled once and returns the same screen until drop_cached_screens empties it.
  if (!cache) cache = make();
  return cache.get();
}

ViewController* PopoverController::no_connection_view_controller() {
  return cached(no_connection_,
                [this] { return std::make_unique<screens::NoConnection>(*screens_.alerts); });
}
ViewController* PopoverController::auto_signin_view_controller() {
  return cached(auto_signin_,
                [this] { return std::make_unique<screens::AutoSignin>(*screens_.session); });
}
ViewController* PopoverController::logged_out_view_controller() {
  return cached(logged_out_, [this] {
    return std::make_unique<screens::LoggedOut>(
        *screens_.web_api, *screens_.session, *screens_.alerts,
        screens::LoggedOut::google_sign_in(*screens_.url_opener, screens_.loopback));
  });
}
ViewController* PopoverController::idle_view_controller() {
  return cached(idle_, [this] { return std::make_unique<screens::Idle>(screens_.idle); });
}
ViewController* PopoverController::choose_input_view_controller() {
  return cached(choose_input_, [this] {
    // The recording controller is looked up when start runs, not when the screen is built, so a
    // controller made later in the launch is still reached.
    auto start = [recording = screens_.recording_controller] {
      if (RecordingController* controller = recording ? recording() : nullptr)
        controller->start_recording();
    };
    return std::make_unique<screens::ChooseInput>(
        *screens_.input_preference, start, screens::ChooseInput::application_panel(),
        screens::ChooseInput::application_screen_size(), screens_.camera_preview_controller);
  });
}
ViewController* PopoverController::waiting_view_controller() {
  return cached(waiting_,
                [this] { return std::make_unique<screens::Waiting>(sources_.interface_state); });
}
ViewController* PopoverController::recording_view_controller() {
  return cached(recording_, [this] {
    RecordingController* controller =
        screens_.recording_controller ? screens_.recording_controller() : nullptr;
    // With no recording controller, the screen gets a default-constructed Recording.
    return std::make_unique<screens::Recording>(controller ? screens::Recording::of(*controller)
                                                           : RecordingViewController::Recording{});
  });
}
ViewController* PopoverController::share_screencast_view_controller() {
  // Built with the screencast that is active at that moment; the slot is dropped when the state
  // moves on, so the next share builds a fresh screen.
  if (!share_screencast_)
    share_screencast_ = std::make_unique<screens::Share>(
        active_sharing_screencast_object_, *screens_.web_api, *screens_.session,
        *screens_.email_sender, *screens_.sounds, *screens_.alerts, screens_.idle.rows);
  return share_screencast_.get();
}

void PopoverController::screencast_ready_to_share(
    const platform::core::Notification& notification) {
  const auto* screencast = std::any_cast<std::shared_ptr<Screencast>>(&notification.object);
  // A notice whose object is not a Screencast pointer clears the active screencast.
  active_sharing_screencast_object_ = screencast ? *screencast : nullptr;
  // Earlier returns stay scheduled: each checks for its own screencast.
  platform::core::EventLoop::main().post_after(
      kReturnToIdleDelay, platform::core::bind_weak(weak_factory_.get_weak_ptr(),
                                                    [shared = active_sharing_screencast_object_](
                                                        PopoverController& controller) {
                                                      controller.pop_back_to_idle(shared);
                                                    }));
}

void PopoverController::interface_state_changed() {
  const std::string state = current_state();
  // While the popover is in use, the new screen goes in at once; otherwise it waits for display,
  // except for the idle screen, which is prepared ahead.
  if (shows_screens()) {
    update_view_controller();
    if (state == "idle") popover().resize(content_->view()->size());
  } else {
    content_outdated_ = true;
    // Preparation is asked for only while the idle screen is unbuilt; once built, its cache keeps
    // it.
    if (state == "idle" && internet_connection() && !idle_) prepare_idle_screen_soon();
  }
  // Entering recording closes the popover, and entering share_screencast opens it if it is closed.
  if (state == "recording") close();
  if (!displaying_ && state == "share_screencast") display();
  drop_cached_screens();
}

void PopoverController::prepare_idle_screen_soon() {
  // The flag, cleared when the task runs, keeps a burst of state changes down to one posted task.
  if (idle_preparation_scheduled_) return;
  idle_preparation_scheduled_ = true;
  // After what the main loop has in hand (the rest of the launch, the sign-in's notices).
  platform::core::EventLoop::main().post(platform::core::bind_weak(
      weak_factory_.get_weak_ptr(),
      [](PopoverController& controller) { controller.prepare_idle_screen(); }));
}

void PopoverController::prepare_idle_screen() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  idle_preparation_scheduled_ = false;
  // Only while it is still the screen the next click shows.
  if (shows_screens() || current_state() != "idle" || !internet_connection()) return;
  update_view_controller();
  popover().resize(content_->view()->size());
  // The first picture of a screen loads fonts, images and styles: drawn once now, off the
  // screen, so that the click only shows what is ready.
  (void)popover().grab();
}

bool PopoverController::shows_screens() const {
  return displaying_ || (popover_ && popover_->stepped_aside());
}

void PopoverController::drop_cached_screens() {
  // The current state's slot is kept. idle_ is not in the list, so once built the idle screen is
  // never dropped; in idle, for example, every other slot is emptied.
  const Cache* kept = &(this->*screen_for_state().cache);
  for (Cache* cache : {&share_screencast_, &recording_, &waiting_, &no_connection_, &logged_out_,
                       &choose_input_, &auto_signin_}) {
    if (*cache && cache != kept) {
      // A closed popover may still hold the screen of an earlier state: it gives the view back,
      // so that the view goes with its screen.
      if (content_ == cache->get()) {
        // popover_ exists here: only update_view_controller sets content_, and it creates the
        // window first.
        popover_->set_content(nullptr);
        content_ = nullptr;
      }
      // The screen may be the one whose action led here: let it go once that has returned.
      platform::core::EventLoop::main().post(
          [dropped = std::shared_ptr<ViewController>(std::move(*cache))] {});
    }
  }
}

void PopoverController::pop_back_to_idle(const std::shared_ptr<Screencast>& screencast) {
  // Goes on only when the popover is closed, the share screen is still its content, the screencast
  // is the one that scheduled this call, and no message is being composed.
  if (displaying_) return;
  if (!content_ || content_ != share_screencast_.get()) return;
  if (active_sharing_screencast_object_ != screencast) return;
  if (auto* share = dynamic_cast<screens::Share*>(share_screencast_.get());
      share && share->is_composing())
    return;
  // Builds the idle screen if needed, so that it scrolls to the screencast before the return is
  // announced.
  if (auto* idle = dynamic_cast<IdleViewController*>(idle_view_controller()))
    idle->scroll_to_screencast(screencast);
  platform::core::post(ReturnToIdleView);
}

}  // namespace quorbly
