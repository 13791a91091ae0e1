/*
 * Runs a background thread that polls the log file every 10 ms and appends each completed line to
 * `lines_` under `mutex_`, stamped with the steady-clock time of the read that completed it; text
 * after the last newline waits in `partial`. `lines()` and `size()` read that list from other
 * threads, and the destructor sets `stopping_` and joins, ending within one poll.
 */
#include "bench/app/log_watcher.h"

#include <chrono>
#include <fstream>

#include "bench/app/dev_service.h"

namespace quorbly::bench {

LogWatcher::LogWatcher(std::filesystem::path file) : file_(std::move(file)) {
  thread_ = std::thread([this] { run(); });
}

LogWatcher::~LogWatcher() {
  stopping_ = true;
  thread_.join();
}

std::vector<LogWatcher::Line> LogWatcher::lines(std::size_t from) const {
  std::lock_guard lock(mutex_);
  // A `from` at or past the end gives an empty vector.
  if (from >= lines_.size()) return {};
  return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
}

std::size_t LogWatcher::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

void LogWatcher::run() {
  std::ifstream in;
  std::string partial;
  while (!stopping_) {
    // The file may not exist yet, so opening is retried on each poll.
    if (!in.is_open()) in.open(file_);
    if (in.is_open()) {
      char buffer[8192];
      for (;;) {
        in.read(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        // Every line completed by this read gets the same time, even one begun in an earlier read.
        const double now = now_seconds();
        partial.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        std::lock_guard lock(mutex_);
        for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos;
             start = end + 1) {
          lines_.push_back({now, partial.substr(start, end - start)});
        }
        partial.erase(0, start);
      }
      // Clearing eof lets the next poll read on from where this one stopped.
      in.clear();  // at the end for now; the program writes more later
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace quorbly::bench
