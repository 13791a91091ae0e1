/*
 * Installs sinks into the platform's trace and system-log hooks when constructed and removes them
 * when destroyed. Every line is stored under one mutex, so any thread may write while the test
 * reads copies.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/core/log.h"

namespace quorbly::test_support {

// Collects what is traced and written to the system log while it exists, from any thread.
class LogCapture {
 public:
  LogCapture() {
    // Both sinks hold this, so the object is not copyable and the destructor clears both hooks.
    platform::core::set_trace_sink([this](const std::string& text) {
      std::lock_guard lock(mutex_);
      traces_.push_back(text);
    });
    platform::core::set_system_log_sink([this](const std::string& text) {
      std::lock_guard lock(mutex_);
      logs_.push_back(text);
    });
  }
  ~LogCapture() {
    platform::core::set_trace_sink(nullptr);
    platform::core::set_system_log_sink(nullptr);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Returns a copy made under the lock, so the caller can look at it while other threads keep
  // appending.
  std::vector<std::string> logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
  }
  std::vector<std::string> traces() const {
    std::lock_guard lock(mutex_);
    return traces_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    logs_.clear();
    traces_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> logs_;
  std::vector<std::string> traces_;
};

}  // namespace quorbly::test_support
