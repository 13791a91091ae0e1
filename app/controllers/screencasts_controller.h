#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "app/api/screencasts_client.h"
#include "app/lib/kvo_changes.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "platform/core/observable.h"
#include "platform/core/sequence_checker.h"
#include "platform/core/timer.h"
#include "platform/core/weak_ptr.h"

namespace quorbly {

class Screencast;

// The signed-in user's screencasts as the idle screen lists them: reloaded on every sign-in, a
// finished recording put on top, removals sent on to the web service, and each screencast's
// thumbnail address asked for until the service has one. Changes are announced to key-value
// observers on the main thread, one notice for each batch however long.
class ScreencastsController : public KVOChanges {
 public:
  using List = std::vector<std::shared_ptr<Screencast>>;

  // The application's list asks the web service client.
  explicit ScreencastsController(ScreencastsClient& client);
  ~ScreencastsController();
  ScreencastsController(const ScreencastsController&) = delete;
  ScreencastsController& operator=(const ScreencastsController&) = delete;

  List screencasts() const { return screencasts_.get(); }
  // The list's length and one of its entries (null past the end), without copying the list.
  std::size_t count() const {
    return screencasts_.read([](const List& list) { return list.size(); });
  }
  std::shared_ptr<Screencast> screencast_at(std::size_t index) const {
    return screencasts_.read([index](const List& list) {
      return index < list.size() ? list[index] : std::shared_ptr<Screencast>();
    });
  }
  bool is_refreshing() const { return refreshing_.get(); }
  // Whether the latest reload could not fetch the list (so an empty list says nothing).
  bool load_failed() const { return load_failed_.get(); }
  [[nodiscard]] platform::core::Observation observe_screencasts(
      platform::core::Observable<List>::Callback callback) {
    return screencasts_.observe(std::move(callback));
  }
  [[nodiscard]] platform::core::Observation observe_refreshing(
      platform::core::Observable<bool>::Callback callback) {
    return refreshing_.observe(std::move(callback));
  }
  [[nodiscard]] platform::core::Observation observe_load_failed(
      platform::core::Observable<bool>::Callback callback) {
    return load_failed_.observe(std::move(callback));
  }

  // Reloads the whole list (queued on the main queue, also from the main thread).
  void refresh_screencasts();
  // Puts a recording of this application on top and starts its thumbnail polling. Main thread.
  void add_screencast(const std::shared_ptr<Screencast>& screencast);
  // Puts the screencasts on top, in their order, as one change, and starts their polling. A
  // screencast is listed once: of two entries that are the same object or have the same id, the
  // upper one stays. Main thread.
  void add_screencasts(const List& screencasts);
  // Removes that very object from the list and deletes it on the web service, crashed or not,
  // when it has an id there. Main thread.
  void delete_(const std::shared_ptr<Screencast>& screencast);
  // One thumbnail poll; polls again until the service gives an address, waiting kPollInterval
  // and twice as long after each empty answer, up to kMaxPollInterval. Only screencasts this
  // application is finishing (its own recordings, and any while they upload) are polled that
  // long; for others polling stops before the wait would reach kMaxPollInterval. A change of
  // the upload state starts the waits afresh. Polling stops when the screencast leaves the list,
  // crashes or the user signs out.
  void update_screencast(const std::shared_ptr<Screencast>& screencast);
  void started_refreshing();
  void finished_refreshing();

  static constexpr double kPollInterval = 1.0;
  static constexpr double kMaxPollInterval = 60.0;
  // The wait before the poll after `empty_answers` polls that gave no address.
  static double poll_delay(int empty_answers);

 private:
  struct Poll {
    std::weak_ptr<Screencast> screencast;
    std::uint64_t generation = 0;
    int empty_answers = 0;
    bool finishing = false;  // recorded by this application
    platform::core::Timer retry;
    platform::core::Observation upload_state;
  };

  void insert(const List& screencasts, bool finishing);
  bool is_listed(const Screencast* screencast) const;
  void start_polling(const std::shared_ptr<Screencast>& screencast, bool finishing);
  void upload_state_changed(const std::shared_ptr<Screencast>& screencast);
  void stop_polling(const Screencast* screencast);
  void stop_all_polling();
  void poll(const std::shared_ptr<Screencast>& screencast, std::uint64_t generation);

  ScreencastsClient& client_;
  platform::core::Observable<List> screencasts_;
  platform::core::Observable<bool> refreshing_{true};
  platform::core::Observable<bool> load_failed_{false};
  // Main thread only.
  std::uint64_t reload_generation_ = 0;
  std::uint64_t next_poll_generation_ = 0;
  std::map<const Screencast*, Poll> polls_;
  std::unordered_set<const Screencast*> listed_;  // the list's entries, for lookups
  platform::core::NotificationObserver logged_out_observer_;
  platform::core::SequenceChecker sequence_checker_;
  platform::core::WeakPtrFactory<ScreencastsController> weak_factory_{this};
};

}  // namespace quorbly
