#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/core/serial_queue.h"

namespace platform::net {

// The outcome of a keychain write or delete: success, or the reason it failed.
struct KeychainResult {
  bool success = false;
  std::string error;

  static KeychainResult ok() { return {true, {}}; }
  static KeychainResult failure(std::string error) { return {false, std::move(error)}; }
};

// The outcome of a keychain read. A successful read finds the secret or finds no item; a failed
// one (the keychain could not be reached or refused) says why.
struct KeychainLookup {
  bool success = false;
  std::optional<std::string> password;
  std::string error;
};

// Generic-password items by service and account. Secrets are never logged.
//
// The operations answer when the keychain has answered, which for the desktop's keychain can be
// minutes (a locked collection waits for its unlock prompt): the main thread never calls them
// itself but hands the work to in_turn().
class Keychain {
 public:
  Keychain();
  virtual ~Keychain();
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  // Creates the item or replaces its secret.
  virtual KeychainResult set_password(const std::string& service, const std::string& account,
                                      const std::string& password) = 0;
  virtual KeychainLookup get_password(const std::string& service, const std::string& account) = 0;
  // Deleting an item that does not exist succeeds.
  virtual KeychainResult delete_password(const std::string& service,
                                         const std::string& account) = 0;

  // The user's keychain: the one the application (or a test) installed. Until one is, every
  // operation fails with "No keychain is installed".
  static Keychain& standard();
  static void set_standard(std::shared_ptr<Keychain> keychain);
  // Back to no keychain installed.
  static void restore_standard();

  // From the main thread: runs `work` off the main thread with the standard keychain, and hands
  // its result to `done` on the main queue. The work given to one keychain runs one piece
  // at a time, in the order given, so a write queued after a delete lands after it.
  template <class Result>
  static void in_turn(std::function<Result(Keychain& keychain)> work,
                      std::function<void(Result)> done = {});

  // Told on the main thread when work starts waiting for this keychain (true) and when none
  // waits any longer (false): the keychain may be showing an outside prompt meanwhile.
  void set_on_waiting_changed(std::function<void(bool waiting)> handler);
  bool is_waited_for() const { return waiting_ > 0; }

 protected:
  // Runs a piece of work in its turn. Here: on a serial queue of the keychain's own. A keychain
  // that never waits (an in-memory one) may run it at once.
  virtual void schedule(core::Task work);

 private:
  using Answer = std::function<void(core::Task)>;
  // Queues `job` on the standard keychain; the job hands its answer to the main queue through
  // the Answer it is given.
  static void schedule_on_standard(std::function<void(Keychain&, const Answer&)> job);
  void started_waiting();
  void stopped_waiting();

  core::SerialQueue queue_;
  int waiting_ = 0;  // main thread only
  std::function<void(bool)> on_waiting_changed_;
};

template <class Result>
void Keychain::in_turn(std::function<Result(Keychain& keychain)> work,
                       std::function<void(Result)> done) {
  schedule_on_standard(
      [work = std::move(work), done = std::move(done)](Keychain& keychain, const Answer& answer) {
        auto result = std::make_shared<Result>(work(keychain));
        answer([done, result] {
          if (done) done(std::move(*result));
        });
      });
}

}  // namespace platform::net
