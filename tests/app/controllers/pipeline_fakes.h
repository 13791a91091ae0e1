#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/lib/chunk_exporter.h"
#include "app/lib/chunk_upload_client.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"

namespace quorbly::test_support {

// Writes an output file of a chosen size; fails the first `failures` exports of each source.
class FakeExporter final : public ChunkExporter {
 public:
  int failures_per_chunk = 0;
  std::uintmax_t output_size = 1000;
  std::atomic<int> exports{0};
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  std::function<void()> during_export;  // runs inside every export, while the slot is held
  bool require_source = true;           // false: sources that were never written export too
  std::set<std::string> unreadable;     // sources cut off before anything readable

  bool can_export(const std::string& source, std::string& error) override {
    if (unreadable.count(source)) {
      error = "moov atom not found";
      return false;
    }
    if (!require_source || std::filesystem::exists(source)) return true;
    error = "cannot open " + source;
    return false;
  }

  bool export_chunk(const std::string& source, const std::string& output,
                    std::string& error) override {
    ++exports;
    int now = ++running;
    int seen = most_running.load();
    while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
    }
    if (during_export) during_export();
    bool fail;
    {
      std::lock_guard lock(mutex_);
      fail = attempts_[source]++ < failures_per_chunk;
    }
    if (!fail) {
      std::ofstream(output) << std::string(output_size, 'x');
    } else {
      error = "encoder said no";
    }
    --running;
    return !fail;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> attempts_;
};

// Holds every upload until the test completes it; progress is reported when the test says.
class FakeUploadClient final : public ChunkUploadClient {
 public:
  struct Upload {
    std::shared_ptr<VideoChunk> chunk;
    Progress progress;
    Completion completion;
    bool final_chunk = false;  // as the real client reads it, when the upload starts
  };
  static constexpr const char* kReachabilityChanged = "TestReachabilityChanged";

  std::atomic<bool> reachable{true};

  void upload_video_chunk(const std::shared_ptr<VideoChunk>& chunk, Progress progress,
                          Completion completion) override {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      uploads_.push_back(
          {chunk, std::move(progress), std::move(completion), chunk->is_final_chunk()});
    }
  }
  bool is_reachable() override { return reachable; }
  std::string reachability_changed_notification() const override { return kReachabilityChanged; }

  // Drops the uploads never finished, and any that still arrive: their callbacks hold their
  // uploaders, which hold this client.
  void clear() {
    std::lock_guard lock(mutex_);
    uploads_.clear();
    closed_ = true;
  }

  size_t count() {
    std::lock_guard lock(mutex_);
    return uploads_.size();
  }
  Upload at(size_t i) {
    std::lock_guard lock(mutex_);
    return uploads_.at(i);
  }
  // Ends upload i on the main queue, as the real client does.
  void finish(size_t i, bool success) {
    auto upload = at(i);
    platform::core::DispatchQueue::main().async(
        [upload, success] { upload.completion(success, success ? "" : "HTTP 500"); });
  }

 private:
  std::mutex mutex_;
  std::vector<Upload> uploads_;
  bool closed_ = false;
};

}  // namespace quorbly::test_support
