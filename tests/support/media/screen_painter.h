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
// its top-left corner (to tell where a grabbed area landed and which way up it is). The desktop
// scene moves like a person's screen instead: a page of text scrolling and a video playing beside
// it (a picture that changes everywhere, every frame, with grain), as costly to encode as the
// square is cheap.
class ScreenPainter {
 public:
  enum class Scene { square, desktop };

  explicit ScreenPainter(std::string display, Scene scene = Scene::square);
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

  // One frame of the desktop scene, `frame` counted from 0.
  struct Desktop;

  std::string display_;
  Scene scene_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> frames_{0};
  std::thread thread_;
};

}  // namespace quorbly::test_support
