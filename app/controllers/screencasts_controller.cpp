#include "app/controllers/screencasts_controller.h"

#include <algorithm>

#include "app/lib/notifications.h"
#include "platform/core/log.h"

namespace quorbly {

ScreencastsController::ScreencastsController(ScreencastsClient& client) : client_(client) {
  logged_out_observer_ = platform::core::observe(
      UserLoggedOut, platform::core::bind_weak(
                         weak_factory_.get_weak_ptr(),
                         [](ScreencastsController& self, const platform::core::Notification&) {
                           self.stop_all_polling();
                         }));
}

ScreencastsController::~ScreencastsController() {
  stop_all_polling();
}

void ScreencastsController::started_refreshing() {
  kvo_set(refreshing_, true);
}

void ScreencastsController::finished_refreshing() {
  kvo_set(refreshing_, false);
}

void ScreencastsController::refresh_screencasts() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  platform::core::DispatchQueue::main().async([self = weak_factory_.get_weak_ptr()] {
    auto* controller = self.get();
    if (!controller) return;
    controller->started_refreshing();
    controller->stop_all_polling();
    controller->kvo_changes(controller->screencasts_, [](List& list) { list.clear(); });
    const auto generation = ++controller->reload_generation_;
    controller->client_.get_screencasts([self, generation](bool success, List screencasts) {
      auto* target = self.get();
      // A late reply of an earlier reload never mixes into the current list.
      if (!target || generation != target->reload_generation_) return;
      if (success) target->add_screencasts(screencasts);
      target->finished_refreshing();
    });
  });
}

void ScreencastsController::add_screencast(const std::shared_ptr<Screencast>& screencast) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  add_screencasts({screencast});
}

void ScreencastsController::add_screencasts(const List& screencasts) {
  for (size_t i = 0; i < screencasts.size(); ++i) {
    if (!screencasts[i]) continue;
    kvo_changes(screencasts_, [&](List& list) {
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(i, list.size())),
                  screencasts[i]);
    });
    update_screencast(screencasts[i]);
  }
}

void ScreencastsController::delete_(const std::shared_ptr<Screencast>& screencast) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  if (!screencast || !is_listed(screencast.get())) return;
  kvo_changes(screencasts_,
              [&](List& list) { list.erase(std::find(list.begin(), list.end(), screencast)); });
  stop_polling(screencast.get());
  if (screencast->is_crashed()) return;
  const std::string id = screencast->id();
  client_.delete_screencast(id, [id](bool success) {
    if (!success) platform::core::system_log("Problem deleting screencast " + id);
  });
}

bool ScreencastsController::is_listed(const Screencast* screencast) const {
  const List list = screencasts_.get();
  return std::any_of(list.begin(), list.end(),
                     [screencast](const auto& listed) { return listed.get() == screencast; });
}

void ScreencastsController::stop_polling(const Screencast* screencast) {
  polls_.erase(screencast);
}

void ScreencastsController::stop_all_polling() {
  polls_.clear();
}

void ScreencastsController::update_screencast(const std::shared_ptr<Screencast>& screencast) {
  if (!screencast) return;
  if (screencast->is_uploaded() && !screencast->big_thumbnail_image_url().empty()) {
    stop_polling(screencast.get());
    return;
  }
  // No polling for a screencast that left the list or crashed: the service will never give it
  // a thumbnail.
  if (screencast->is_crashed() || !is_listed(screencast.get())) {
    stop_polling(screencast.get());
    return;
  }
  auto& entry = polls_[screencast.get()];
  entry.screencast = screencast;
  entry.generation = ++next_poll_generation_;
  entry.retry.invalidate();
  const auto generation = entry.generation;
  platform::core::DispatchQueue::main().async([self = weak_factory_.get_weak_ptr(),
                                               weak = std::weak_ptr<Screencast>(screencast),
                                               generation] {
    auto* controller = self.get();
    auto polled = weak.lock();
    if (controller && polled) controller->poll(polled, generation);
  });
}

void ScreencastsController::poll(const std::shared_ptr<Screencast>& screencast,
                                 std::uint64_t generation) {
  auto current = [generation](const ScreencastsController& controller, const Screencast* s) {
    auto found = controller.polls_.find(s);
    return found != controller.polls_.end() && found->second.generation == generation;
  };
  if (!current(*this, screencast.get())) return;
  std::weak_ptr<Screencast> weak = screencast;
  client_.get_thumb_url_for_screencast(
      *screencast, [self = weak_factory_.get_weak_ptr(), weak, generation, current](
                       bool success, std::optional<std::string> url) {
        auto* controller = self.get();
        auto polled = weak.lock();
        if (!controller || !polled || !current(*controller, polled.get())) return;
        if (success && url) {
          polled->set_big_thumbnail_image_url(*url);
          controller->stop_polling(polled.get());
          return;
        }
        controller->polls_[polled.get()].retry = platform::core::Timer::schedule(
            platform::core::seconds(kPollInterval), false, [self, weak] {
              auto* target = self.get();
              auto again = weak.lock();
              if (target && again) target->update_screencast(again);
            });
      });
}

}  // namespace quorbly
