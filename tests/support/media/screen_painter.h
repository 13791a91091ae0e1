#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/media/screen.h"

namespace quorbly::test_support {

// Draws on the root window of an X11 display, as a test's moving content: a dark background, a
// square that moves all the time and, when asked, a white marker rectangle with a red square in
// its top-left corner (to tell where a grabbed area landed and which way up it is).
class ScreenPainter {
 public:
  explicit ScreenPainter(std::string display);
  ~ScreenPainter();
  ScreenPainter(const ScreenPainter&) = delete;
  ScreenPainter& operator=(const ScreenPainter&) = delete;

  // False when the display could not be opened.
  bool start(std::optional<platform::media::PixelRect> marker = std::nullopt);
  void stop();
  // Frames painted so far.
  int frames() const { return frames_; }

  static constexpr unsigned long kBackground = 0x102040;
  static constexpr unsigned long kMarker = 0xffffff;
  static constexpr unsigned long kCorner = 0xff0000;
  static constexpr int kCornerSide = 32;

 private:
  void run(std::optional<platform::media::PixelRect> marker);

  std::string display_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> frames_{0};
  std::thread thread_;
};

}  // namespace quorbly::test_support
