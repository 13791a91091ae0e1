/*
 * Holds the process-wide keychain behind a mutex, falling back to one that fails every call until
 * the application installs its own. Jobs for the standard keychain run on that keychain's serial
 * queue and post their answer to the main queue, while a count of outstanding jobs drives the
 * waiting handler.
 */
#include "platform/net/keychain.h"

#include <mutex>

#include "platform/core/log.h"

namespace platform::net {

namespace {

// Stands in until the application installs its keychain: every operation fails and says why.
class MissingKeychain final : public Keychain {
 public:
  KeychainResult set_password(const std::string&, const std::string&, const std::string&) override {
    return KeychainResult::failure(missing());
  }
  KeychainLookup get_password(const std::string&, const std::string&) override {
    return {false, std::nullopt, missing()};
  }
  KeychainResult delete_password(const std::string&, const std::string&) override {
    return KeychainResult::failure(missing());
  }

 private:
  // Logs on every call, so each failed operation leaves its own line.
  static std::string missing() {
    const std::string error = "No keychain is installed";
    core::system_log(error);
    return error;
  }
};

std::mutex standard_mutex;

// A function-local static is constructed on first use, so access does not depend on global
// start-up order; callers hold standard_mutex around it.
std::shared_ptr<Keychain>& standard_keychain() {
  static std::shared_ptr<Keychain> keychain;
  return keychain;
}

std::shared_ptr<Keychain> shared_standard() {
  std::lock_guard lock(standard_mutex);
  auto& keychain = standard_keychain();
  // After restore_standard, the next use creates a fresh MissingKeychain here.
  if (!keychain) keychain = std::make_shared<MissingKeychain>();
  return keychain;
}

}  // namespace

Keychain::Keychain() : queue_("org.quorbly.keychain") {}

// Work still queued holds the keychain, so none is left behind here.
Keychain::~Keychain() = default;

Keychain& Keychain::standard() {
  return *shared_standard();
}

void Keychain::set_standard(std::shared_ptr<Keychain> keychain) {
  std::lock_guard lock(standard_mutex);
  standard_keychain() = std::move(keychain);
}

void Keychain::restore_standard() {
  set_standard(nullptr);
}

void Keychain::set_on_waiting_changed(std::function<void(bool waiting)> handler) {
  on_waiting_changed_ = std::move(handler);
}

void Keychain::schedule(core::Task work) {
  queue_.async(std::move(work));
}

void Keychain::schedule_on_standard(std::function<void(Keychain&, const Answer&)> job) {
  std::shared_ptr<Keychain> keychain = shared_standard();
  // Counted before the job is queued, so the waiting state shows at once.
  keychain->started_waiting();
  // The answer reaches the main queue after the work is done; the keychain is held until then.
  Answer answer = [keychain](core::Task deliver) {
    core::DispatchQueue::main().async([keychain, deliver = std::move(deliver)] {
      keychain->stopped_waiting();
      deliver();
    });
  };
  keychain->schedule(
      [keychain, job = std::move(job), answer = std::move(answer)] { job(*keychain, answer); });
}

void Keychain::started_waiting() {
  // Reports true only on the step from 0 to 1 and false only on the step back to 0, so overlapping
  // jobs give one pair of reports.
  if (waiting_++ == 0 && on_waiting_changed_) on_waiting_changed_(true);
}

void Keychain::stopped_waiting() {
  if (--waiting_ == 0 && on_waiting_changed_) on_waiting_changed_(false);
}

}  // namespace platform::net
