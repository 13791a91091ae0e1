/*
 * Gives gtest readable printers for QRect and Rect. It also provides a fixture that makes sure the
 * QApplication exists and gathers each system log line during the test for later checks.
 */
#pragma once

#include <gtest/gtest.h>

#include <QRect>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "tests/support/ui/screen_harness.h"

// Readable values in failure messages.
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

namespace platform::ui {
// Declared in Rect's namespace so gtest finds it through argument-dependent lookup.
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "Rect{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace platform::ui

namespace platform::ui::test_support {

// A test with the offscreen Qt application and the system log captured.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    core::set_system_log_sink([this](const std::string& line) {
      std::lock_guard lock(log_mutex_);
      log_.push_back(line);
    });
  }
  // The sink captures this, so it is removed before the fixture goes away.
  void TearDown() override { core::set_system_log_sink(nullptr); }

  std::vector<std::string> log() {
    std::lock_guard lock(log_mutex_);
    // Returns a copy taken under the lock, so callers can read it while new lines arrive.
    return log_;
  }
  bool logged(const std::string& part) {
    for (const std::string& line : log()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

}  // namespace platform::ui::test_support
