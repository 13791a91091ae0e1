#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorbly::bench {

// Reads a program's log file as it grows, noting when each line was first seen on the steady clock
// (within the 10 ms it polls at), so that lines a program prints without a time can be timed.
class LogWatcher {
 public:
  explicit LogWatcher(std::filesystem::path file);
  ~LogWatcher();
  LogWatcher(const LogWatcher&) = delete;
  LogWatcher& operator=(const LogWatcher&) = delete;

  struct Line {
    double seen = 0;  // seconds on the steady clock
    std::string text;
  };
  // The lines seen so far from the `from`-th on.
  std::vector<Line> lines(std::size_t from = 0) const;
  std::size_t size() const;

 private:
  void run();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace quorbly::bench
