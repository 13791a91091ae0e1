/*
 * Stores passwords in a map keyed by (service, account), under one mutex that also guards the
 * failure switches and the work queue. Each operation checks its switch first, so a set error wins
 * over the store; stored() and size() skip the switches. schedule runs work inline unless
 * hold_work() was called, in which case the work queues until release_work().
 */
#include "tests/support/net/memory_keychain.h"

namespace platform::net {

KeychainResult MemoryKeychain::set_password(const std::string& service, const std::string& account,
                                            const std::string& password) {
  std::lock_guard lock(mutex_);
  if (write_error_) return KeychainResult::failure(*write_error_);
  // Setting a pair that already exists replaces its password.
  items_[{service, account}] = password;
  return KeychainResult::ok();
}

KeychainLookup MemoryKeychain::get_password(const std::string& service,
                                            const std::string& account) {
  std::lock_guard lock(mutex_);
  // A read failure reports false in the first field. A missing item still succeeds, with no value.
  if (read_error_) return {false, std::nullopt, *read_error_};
  auto it = items_.find({service, account});
  if (it == items_.end()) return {true, std::nullopt, {}};
  return {true, it->second, {}};
}

KeychainResult MemoryKeychain::delete_password(const std::string& service,
                                               const std::string& account) {
  std::lock_guard lock(mutex_);
  if (delete_error_) return KeychainResult::failure(*delete_error_);
  // Deleting a pair that is not there still succeeds.
  items_.erase({service, account});
  return KeychainResult::ok();
}

void MemoryKeychain::fail_writes(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  write_error_ = std::move(error);
}

void MemoryKeychain::fail_reads(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  read_error_ = std::move(error);
}

void MemoryKeychain::fail_deletes(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  delete_error_ = std::move(error);
}

std::optional<std::string> MemoryKeychain::stored(const std::string& service,
                                                  const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryKeychain::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void MemoryKeychain::schedule(core::Task work) {
  {
    std::lock_guard lock(mutex_);
    if (holding_) {
      held_.push_back(std::move(work));
      return;
    }
  }
  // Runs outside the lock, so the work may call back into the keychain without deadlocking on
  // mutex_.
  work();
}

void MemoryKeychain::hold_work() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void MemoryKeychain::release_work() {
  std::deque<core::Task> waiting;
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    // The queue is taken out under the lock and run after it. Work scheduled while it runs
    // executes at once, since holding_ is already false.
    waiting.swap(held_);
  }
  for (auto& work : waiting)
    work();
}

std::size_t MemoryKeychain::waiting_work() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

}  // namespace platform::net
