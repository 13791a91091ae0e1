#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::media {

// One picture of a camera, 8-bit RGBA rows without padding.
struct CameraFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// A camera's live picture read through FFmpeg on a thread of its own: a Video4Linux device
// ("video4linux2" and the device node), or any input FFmpeg can open as a live source (tests use
// "lavfi" with a test pattern). Frames and the one failure are reported on that thread; stop()
// (and the destructor) returns once the thread is done, after which nothing is reported.
class CameraSource {
 public:
  using FrameHandler = std::function<void(CameraFrame frame)>;
  using ErrorHandler = std::function<void(const std::string& error)>;

  CameraSource(std::string format_name, std::string url);
  ~CameraSource();
  CameraSource(const CameraSource&) = delete;
  CameraSource& operator=(const CameraSource&) = delete;

  // A Video4Linux camera by its device node; the first camera when `device` is empty.
  static std::unique_ptr<CameraSource> video4linux(const std::string& device);

  void start(FrameHandler on_frame, ErrorHandler on_error);
  void stop();
  bool running() const { return thread_.joinable(); }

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
