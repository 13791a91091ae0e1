#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/capture_session.h"
#include "platform/media/live_export.h"

namespace quorbly::test_support {

// A file-output delegate for the session tests: notes every callback and rotates to the next
// numbered file once the current one holds `rotate_after` seconds (at a picture), as the screen
// recorder does. After export_to(), each file is also exported while it is recorded, into that
// folder, as the recorder has it done.
class RecordingDelegate : public platform::media::FileOutputDelegate {
 public:
  RecordingDelegate(std::filesystem::path folder, double rotate_after)
      : folder_(std::move(folder)), rotate_after_(rotate_after) {}

  void attach(platform::media::CaptureSession* session) { session_ = session; }
  std::filesystem::path file(int number) const {
    return folder_ / (std::to_string(number) + ".mov");
  }
  void export_to(std::filesystem::path folder) {
    std::filesystem::create_directories(folder);
    exports_ = std::move(folder);
  }
  std::filesystem::path exported(int number) const {
    return exports_ / (std::to_string(number) + ".mp4");
  }
  // The first `count` files, and their exports once each is in place or given up.
  std::vector<std::filesystem::path> files(int count) const {
    std::vector<std::filesystem::path> all;
    for (int n = 1; n <= count; ++n)
      all.push_back(file(n));
    return all;
  }
  std::vector<std::filesystem::path> exports(int count) const {
    std::vector<std::filesystem::path> all;
    for (int n = 1; n <= count; ++n) {
      platform::media::LiveExport::wait_until_settled(exported(n));
      all.push_back(exported(n));
    }
    return all;
  }
  std::optional<std::filesystem::path> live_export_destination(
      const std::filesystem::path& file) override {
    if (exports_.empty()) return std::nullopt;
    return exported(std::stoi(file.stem().string()));
  }

  void did_output_sample(const platform::media::CaptureSample& sample) override {
    ++samples;
    if (!session_ || rotate_after_ <= 0 || sample.type != platform::media::MediaType::video) return;
    auto recorded = session_->recorded_duration();
    if (recorded.file_number >= 1 && recorded.seconds >= rotate_after_) {
      {
        std::lock_guard lock(mutex_);
        rotated_at_.push_back(recorded.seconds);
      }
      session_->start_recording(file(recorded.file_number + 1));
    }
  }
  void did_start_recording(const std::filesystem::path& file) override {
    note("started " + file.filename().string());
  }
  void will_finish_recording(const std::filesystem::path& file, const std::string& error) override {
    note("will finish " + file.filename().string() + " because " + error);
  }
  void did_finish_recording(const std::filesystem::path& file,
                            const std::optional<std::string>& error) override {
    note("finished " + file.filename().string() + (error ? " with " + *error : ""));
    ++finished;
  }
  void did_pause_recording(const std::filesystem::path& file) override {
    note("paused " + file.filename().string());
  }
  void did_resume_recording(const std::filesystem::path& file) override {
    note("resumed " + file.filename().string());
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // How long each file had been recorded when the next one was asked for: a busy machine may
  // deliver the deciding picture late, so files can run a little past `rotate_after`.
  std::vector<double> rotated_at() const {
    std::lock_guard lock(mutex_);
    return rotated_at_;
  }

  std::atomic<int> samples{0};
  std::atomic<int> finished{0};

 private:
  void note(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  std::filesystem::path folder_;
  std::filesystem::path exports_;
  double rotate_after_;
  platform::media::CaptureSession* session_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<double> rotated_at_;
};

}  // namespace quorbly::test_support
