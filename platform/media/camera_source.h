#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/media/camera_feed.h"

namespace platform::media {

// A camera's live picture read through FFmpeg: a Video4Linux device ("video4linux2" and the
// device node), or any input FFmpeg can open as a live source (tests use "lavfi" with a test
// pattern).
class CameraSource final : public CameraFeed {
 public:
  CameraSource(std::string format_name, std::string url);
  ~CameraSource() override;
  CameraSource(const CameraSource&) = delete;
  CameraSource& operator=(const CameraSource&) = delete;

  // A Video4Linux camera by its device node; the first camera when `device` is empty.
  static std::unique_ptr<CameraSource> video4linux(const std::string& device);

  void start(FrameHandler on_frame, ErrorHandler on_error) override;
  void stop() override;
  bool running() const override { return thread_.joinable(); }

 private:
  void run();

  std::string format_name_;
  std::string url_;
  FrameHandler on_frame_;
  ErrorHandler on_error_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace platform::media
