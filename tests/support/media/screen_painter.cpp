#include "tests/support/media/screen_painter.h"

#include <X11/Xlib.h>

#include <chrono>
#include <memory>

namespace quorbly::test_support {

namespace {
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
}  // namespace

ScreenPainter::ScreenPainter(std::string display) : display_(std::move(display)) {}

ScreenPainter::~ScreenPainter() {
  stop();
}

bool ScreenPainter::start(std::optional<platform::media::PixelRect> marker) {
  if (thread_.joinable()) return true;
  std::unique_ptr<Display, DisplayCloser> probe(XOpenDisplay(display_.c_str()));
  if (!probe) return false;
  stopping_ = false;
  thread_ = std::thread([this, marker] { run(marker); });
  return true;
}

void ScreenPainter::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void ScreenPainter::run(std::optional<platform::media::PixelRect> marker) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_.c_str()));
  if (!display) return;
  Display* d = display.get();
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const int width = DisplayWidth(d, screen);
  const int height = DisplayHeight(d, screen);
  GC gc = XCreateGC(d, root, 0, nullptr);

  // The still parts are painted once, so that a grab never catches them half drawn.
  XSetForeground(d, gc, kBackground);
  XFillRectangle(d, root, gc, 0, 0, width, height);
  if (marker) {
    XSetForeground(d, gc, kMarker);
    XFillRectangle(d, root, gc, marker->x, marker->y, marker->width, marker->height);
    XSetForeground(d, gc, kCorner);
    XFillRectangle(d, root, gc, marker->x, marker->y, kCornerSide, kCornerSide);
  }
  XSync(d, False);

  // The moving square runs along the bottom band, clear of a marker in the upper part.
  const int side = 80;
  const int band = height - side - 10;
  int x = 0;
  auto next = std::chrono::steady_clock::now();
  while (!stopping_) {
    XSetForeground(d, gc, kBackground);
    XFillRectangle(d, root, gc, x, band, side, side);
    x = (x + 12) % (width - side);
    XSetForeground(d, gc, 0x00c0ff ^ (static_cast<unsigned long>(frames_) * 0x050301 & 0xffffff));
    XFillRectangle(d, root, gc, x, band, side, side);
    XSync(d, False);
    ++frames_;
    next += std::chrono::milliseconds(33);
    std::this_thread::sleep_until(next);
  }
  XFreeGC(d, gc);
}

}  // namespace quorbly::test_support
