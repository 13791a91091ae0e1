#pragma once

#include <memory>
#include <string>

#include "platform/media/screen.h"

struct _XDisplay;

namespace quorbly::test_support {

// Known content on the root window of an X11 display, for tests that look for it in what was
// grabbed: rectangles of one colour, and the pointer as a square of one colour at a known place.
class X11Scene {
 public:
  explicit X11Scene(const std::string& display);
  ~X11Scene();
  X11Scene(const X11Scene&) = delete;
  X11Scene& operator=(const X11Scene&) = delete;

  bool is_open() const { return display_ != nullptr; }
  // `rgb` as 0xRRGGBB. Each call returns once the server has drawn.
  void fill(const platform::media::PixelRect& area, unsigned long rgb);
  // The pointer becomes a `side` x `side` square of `rgb`, its hot spot `hot` pixels in from its
  // top-left corner, and moves to (x, y).
  void show_pointer(int x, int y, unsigned long rgb, int side, int hot);

 private:
  struct Closer {
    void operator()(_XDisplay* display) const;
  };
  std::unique_ptr<_XDisplay, Closer> display_;
};

}  // namespace quorbly::test_support
