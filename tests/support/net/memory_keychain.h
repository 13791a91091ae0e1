#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/net/keychain.h"

namespace platform::net {

// A keychain held in memory, for unit tests only. It can be told to fail, so that tests can see
// how failures are handled.
class MemoryKeychain final : public Keychain {
 public:
  KeychainResult set_password(const std::string& service, const std::string& account,
                              const std::string& password) override;
  KeychainLookup get_password(const std::string& service, const std::string& account) override;
  KeychainResult delete_password(const std::string& service, const std::string& account) override;

  // While set, every operation of that kind fails with this text.
  void fail_writes(std::optional<std::string> error);
  void fail_reads(std::optional<std::string> error);
  void fail_deletes(std::optional<std::string> error);

  // While held, work handed to the keychain waits, as behind an unlock prompt nobody has answered
  // yet; release runs what waits, in order. Otherwise work runs at once: this keychain never waits.
  void hold_work();
  void release_work();
  std::size_t waiting_work() const;

  // Direct look at the store, bypassing failures.
  std::optional<std::string> stored(const std::string& service, const std::string& account) const;
  std::size_t size() const;

 protected:
  void schedule(core::Task work) override;

 private:
  mutable std::mutex mutex_;
  bool holding_ = false;
  std::deque<core::Task> held_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::optional<std::string> write_error_;
  std::optional<std::string> read_error_;
  std::optional<std::string> delete_error_;
};

}  // namespace platform::net
