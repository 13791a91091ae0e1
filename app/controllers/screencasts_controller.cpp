/*
 * Keeps the signed-in user's screencast list and, for each listed screencast still without a big
 * thumbnail address, a poll entry in polls_ that asks the web service client for one until it
 * comes. Reloads, additions and deletions each change screencasts_ inside one kvo_changes call and
 * keep listed_ in step with it, since update_screencast polls only what listed_ holds. Every poll,
 * retry and upload-state notice goes through weak pointers and is checked against the entry's
 * generation on the main queue, so a removed entry or a newer poll wins. Sign-out, a reload and
 * destruction all clear every entry at once.
 */
#include "app/controllers/screencasts_controller.h"

#include <algorithm>
#include <string>

#include "app/lib/notifications.h"
#include "app/lib/recording_journal.h"
#include "app/models/screencast.h"
#include "platform/core/log.h"

namespace quorbly {

// Signing out drops every poll entry, with its retry and upload-state observation; the list itself
// stays as it is.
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
  // Even on the main thread the work is queued, so it runs after the caller is done; the weak
  // pointer makes a queued reload of a destroyed controller do nothing.
  platform::core::DispatchQueue::main().async([self = weak_factory_.get_weak_ptr()] {
    auto* controller = self.get();
    if (!controller) return;
    controller->started_refreshing();
    if (controller->load_failed()) controller->kvo_set(controller->load_failed_, false);
    // Polling stops and listed_ is emptied together with the list, so no entry of the old list
    // keeps asking for a thumbnail.
    controller->stop_all_polling();
    controller->kvo_changes(controller->screencasts_, [](List& list) { list.clear(); });
    controller->listed_.clear();
    // Each reload gets a new number and its reply counts only while that number is the latest:
    // with reloads 3 and 4 overlapping, reply 3 is dropped and only reply 4 ends the refreshing
    // state.
    const auto generation = ++controller->reload_generation_;
    controller->client_.get_screencasts([self, generation](bool success, List screencasts) {
      auto* target = self.get();
      // A late reply of an earlier reload never mixes into the current list.
      if (!target || generation != target->reload_generation_) return;
      if (success) {
        target->add_screencasts(screencasts);
      } else {
        target->kvo_set(target->load_failed_, true);
      }
      target->finished_refreshing();
    });
  });
}

void ScreencastsController::add_screencast(const std::shared_ptr<Screencast>& screencast) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  // Finishing is true here, so this screencast is polled on at the longest wait instead of being
  // given up.
  insert({screencast}, true);
}

void ScreencastsController::add_screencasts(const List& screencasts) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  insert(screencasts, false);
}

void ScreencastsController::insert(const List& screencasts, bool finishing) {
  List batch;
  batch.reserve(screencasts.size());
  std::unordered_set<const Screencast*> objects;
  std::unordered_set<std::string> ids;
  // The first occurrence wins, by object and by id when the id is not empty; entries with an empty
  // id are told apart by object only. E.g. [A id 7, B id 7, A] gives [A].
  for (const auto& screencast : screencasts) {
    if (!screencast || objects.contains(screencast.get())) continue;
    std::string id = screencast->id();
    if (!id.empty() && !ids.insert(std::move(id)).second) continue;
    objects.insert(screencast.get());
    batch.push_back(screencast);
  }
  // An empty or all-null batch changes nothing and sends no notice.
  if (batch.empty()) return;
  // Entries the batch lists again leave their old places; those of another object are gone.
  std::vector<const Screencast*> gone;
  kvo_changes(screencasts_, [&](List& list) {
    std::erase_if(list, [&](const std::shared_ptr<Screencast>& listed) {
      const bool same_object = objects.contains(listed.get());
      if (!same_object && !ids.contains(listed->id())) return false;
      if (!same_object) gone.push_back(listed.get());
      return true;
    });
    // E.g. list [C id 7, D] and batch [A id 7] become [A, D], and C goes into gone.
    list.insert(list.begin(), batch.begin(), batch.end());
  });
  // Only replaced objects lose their poll; an object listed again keeps its entry, and
  // start_polling below renews its generation instead.
  for (const Screencast* screencast : gone) {
    listed_.erase(screencast);
    stop_polling(screencast);
  }
  // listed_ must hold the batch before polling starts, or update_screencast would find these
  // screencasts unlisted and stop at once.
  for (const auto& screencast : batch)
    listed_.insert(screencast.get());
  for (const auto& screencast : batch)
    start_polling(screencast, finishing);
}

void ScreencastsController::delete_(const std::shared_ptr<Screencast>& screencast) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  // An unlisted screencast is ignored, which also means the find below always finds it in the
  // list.
  if (!screencast || !is_listed(screencast.get())) return;
  kvo_changes(screencasts_,
              [&](List& list) { list.erase(std::find(list.begin(), list.end(), screencast)); });
  listed_.erase(screencast.get());
  stop_polling(screencast.get());
  // A recording that failed still exists on the web service once it has an id there, and its
  // watch page would go on showing what reached it; only one that never got that far is this
  // list's alone.
  const std::string id = screencast->id();
  if (id.empty()) return;
  client_.delete_screencast(id, [id](bool success) {
    if (!success) {
      platform::core::system_log("Problem deleting screencast " + id);
      return;
    }
    // What is left of it here (a recording that failed) would be finished again at the next
    // start: it goes with it.
    RecordingJournal::remove_local_files_of(id);
  });
}

bool ScreencastsController::is_listed(const Screencast* screencast) const {
  return listed_.contains(screencast);
}

void ScreencastsController::stop_polling(const Screencast* screencast) {
  polls_.erase(screencast);
}

void ScreencastsController::stop_all_polling() {
  polls_.clear();
}

// E.g. 0 empty answers give 1 s, 3 give 8 s, and 6 would give 64 s, capped to 60; doubling stops
// at the cap, so a large count cannot overflow.
double ScreencastsController::poll_delay(int empty_answers) {
  double delay = kPollInterval;
  for (int i = 0; i < empty_answers && delay < kMaxPollInterval; ++i)
    delay *= 2;
  return std::min(delay, kMaxPollInterval);
}

void ScreencastsController::start_polling(const std::shared_ptr<Screencast>& screencast,
                                          bool finishing) {
  // update_screencast creates the entry when needed; finishing is then ORed in, so a later add
  // with false never clears it, and the queued poll runs after this line.
  update_screencast(screencast);
  if (auto found = polls_.find(screencast.get()); found != polls_.end())
    found->second.finishing = found->second.finishing || finishing;
}

void ScreencastsController::update_screencast(const std::shared_ptr<Screencast>& screencast) {
  if (!screencast) return;
  // Uploaded and with a thumbnail address, the screencast has nothing left to poll for.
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
  // An existing entry keeps its observation, counters and finishing flag; only its generation and
  // retry are renewed.
  auto [found, added] = polls_.try_emplace(screencast.get());
  Poll& entry = found->second;
  std::weak_ptr<Screencast> weak = screencast;
  if (added) {
    entry.screencast = screencast;
    // The end of an upload (or its failure) is worth a prompt look, however long the waits
    // have grown meanwhile. The state changes on the pipeline's threads.
    entry.upload_state = screencast->observe_uploading_state(
        [self = weak_factory_.get_weak_ptr(), weak](const auto& before, const auto& after) {
          if (before == after) return;
          platform::core::DispatchQueue::main().async([self, weak] {
            auto* controller = self.get();
            auto changed = weak.lock();
            if (controller && changed) controller->upload_state_changed(changed);
          });
        });
  }
  // The new generation makes every reply or retry of earlier polls of this screencast stale, so
  // only the latest poll chain acts.
  entry.generation = ++next_poll_generation_;
  entry.retry.invalidate();
  const auto generation = entry.generation;
  platform::core::DispatchQueue::main().async(
      [self = weak_factory_.get_weak_ptr(), weak, generation] {
        auto* controller = self.get();
        auto polled = weak.lock();
        if (controller && polled) controller->poll(polled, generation);
      });
}

void ScreencastsController::upload_state_changed(const std::shared_ptr<Screencast>& screencast) {
  auto found = polls_.find(screencast.get());
  if (found == polls_.end()) return;
  // The wait after the next empty answer drops back to kPollInterval, and update_screencast asks
  // again right away.
  found->second.empty_answers = 0;
  update_screencast(screencast);
}

void ScreencastsController::poll(const std::shared_ptr<Screencast>& screencast,
                                 std::uint64_t generation) {
  // A poll or reply counts only while its screencast still has an entry of the same generation;
  // stop_polling, a reload or a newer poll all make it stale.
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
        // Success without an address counts as an empty answer, as does a failure.
        if (success && url) {
          polled->set_big_thumbnail_image_url(*url);
          controller->stop_polling(polled.get());
          return;
        }
        // The entry exists here, as current has just checked.
        Poll& entry = controller->polls_[polled.get()];
        // The count before this answer picks the wait, so the first empty answer waits
        // kPollInterval.
        const double delay = poll_delay(entry.empty_answers++);
        // A screencast nobody here finishes gets its thumbnail only if the service was about
        // to make one; it is not asked about for ever.
        if (!entry.finishing && !polled->is_uploading() && delay >= kMaxPollInterval) {
          controller->stop_polling(polled.get());
          return;
        }
        // The retry goes through update_screencast, which checks again for a thumbnail, a crash or
        // removal from the list before asking.
        entry.retry =
            platform::core::Timer::schedule(platform::core::seconds(delay), false, [self, weak] {
              auto* target = self.get();
              auto again = weak.lock();
              if (target && again) target->update_screencast(again);
            });
      });
}

}  // namespace quorbly
