#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::media {

// One picture of a camera, 8-bit RGBA rows without padding.
struct CameraFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// A camera's live picture, read on a thread of its own. Frames and the one failure are reported
// on that thread; stop() (and the destructor) returns once the thread is done, after which nothing
// is reported.
class CameraFeed {
 public:
  using FrameHandler = std::function<void(CameraFrame frame)>;
  using ErrorHandler = std::function<void(const std::string& error)>;

  virtual ~CameraFeed() = default;
  virtual void start(FrameHandler on_frame, ErrorHandler on_error) = 0;
  virtual void stop() = 0;
  virtual bool running() const = 0;
};

}  // namespace platform::media
