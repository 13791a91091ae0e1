/*
 * Paints moving test content onto an X11 root window from a background thread. start checks that
 * the display opens. run then opens its own connection on the thread, paints the still background
 * and the optional marker once, and loops at about 30 frames a second until stop sets stopping_
 * and joins the thread. Each frame of the loop paints either the moving square or, through
 * Desktop, a scrolling text page beside a noisy video. frames_ is counted on the painting thread
 * and read by the test through frames().
 */
#include "tests/support/media/screen_painter.h"
#include "tests/support/x11_display_closer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorbly::test_support {

ScreenPainter::ScreenPainter(std::string display, Scene scene)
    : display_(std::move(display)), scene_(scene) {}

ScreenPainter::~ScreenPainter() {
  stop();
}

bool ScreenPainter::start(std::optional<platform::media::PixelRect> marker) {
  // Starting again while already painting does nothing and reports success; the new marker is
  // ignored.
  if (thread_.joinable()) return true;
  // The probe connection only lets start report an unreachable display at once. It is closed when
  // start returns, and run opens its own connection.
  std::unique_ptr<Display, DisplayCloser> probe(XOpenDisplay(display_.c_str()));
  if (!probe) return false;
  // Cleared so that a painter can be started again after stop.
  stopping_ = false;
  thread_ = std::thread([this, marker] { run(marker); });
  return true;
}

void ScreenPainter::stop() {
  // Also called by the destructor; on a painter that never started, it only sets the flag.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

// A page of text on the left that scrolls a few pixels a frame, and a video on the right.
struct ScreenPainter::Desktop {
  static constexpr int kScroll = 3;       // pixels a frame
  static constexpr int kLineHeight = 15;  // of the server's default font, with spacing

  // For a width of 1280, page_x is 64 and page_width is 704. The video is 384 by 216, both rounded
  // down to even, and starts at x 832.
  Desktop(Display* display, Window window, GC context, int width, int height)
      : d(display), root(window), gc(context) {
    page_x = width / 20;
    page_y = height / 12;
    page_width = width * 11 / 20;
    page_height = height * 10 / 12;
    video_width = (width * 3 / 10) & ~1;
    video_height = (video_width * 9 / 16) & ~1;
    video_x = page_x + page_width + width / 20;
    video_y = height / 4;
    pixels.resize(static_cast<size_t>(video_width) * video_height);
    // The XImage points straight at `pixels`, 32 bits per 0xRRGGBB value, so writing the vector
    // changes what XPutImage sends.
    image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0,
                         reinterpret_cast<char*>(pixels.data()), video_width, video_height, 32, 0);
    XSetForeground(d, gc, 0xffffff);
    XFillRectangle(d, root, gc, page_x, page_y, page_width, page_height);
    for (int line = 0; line * kLineHeight < page_height - kLineHeight; ++line)
      write_line(page_y + (line + 1) * kLineHeight);
  }
  ~Desktop() {
    if (image) {
      image->data = nullptr;  // the pixels belong to the vector
      XDestroyImage(image);
    }
  }

  void paint(int frame) {
    // The page moves up; the strip it leaves at the bottom gets the next line when one is due.
    XCopyArea(d, root, root, gc, page_x, page_y + kScroll, page_width, page_height - kScroll,
              page_x, page_y);
    XSetForeground(d, gc, 0xffffff);
    XFillRectangle(d, root, gc, page_x, page_y + page_height - kScroll, page_width, kScroll);
    scrolled += kScroll;
    // With a 3-pixel scroll and 15-pixel lines, a new line is due every 5 frames. The whole line
    // strip is cleared first, so the new text never mixes with the scrolled remains.
    if (scrolled >= kLineHeight) {
      scrolled = 0;
      XSetForeground(d, gc, 0xffffff);
      XFillRectangle(d, root, gc, page_x, page_y + page_height - kLineHeight, page_width,
                     kLineHeight);
      write_line(page_y + page_height - 3);
    }
    // The video: colours that drift across the whole picture, and grain.
    for (int y = 0; y < video_height; ++y) {
      std::uint32_t* row = pixels.data() + static_cast<size_t>(y) * video_width;
      for (int x = 0; x < video_width; ++x) {
        // One xorshift step on `seed`, which is shared with write_line. Starting from a fixed
        // value, the grain and the text repeat from run to run.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const std::uint32_t grain = seed & 0x1f;
        // Each base component is 0 to 127, and grain adds up to 31, so a component stays at or
        // below 158 and never spills into the next byte.
        const std::uint32_t r = ((x + frame * 4) & 0xff) / 2 + grain;
        const std::uint32_t g = ((y + frame * 3) & 0xff) / 2 + grain;
        const std::uint32_t b = (((x + y) / 2 + frame * 5) & 0xff) / 2 + grain;
        row[x] = (r << 16) | (g << 8) | b;
      }
    }
    XPutImage(d, root, gc, image, 0, 0, video_x, video_y, video_width, video_height);
  }

  // A line of words of varying lengths, its baseline at `baseline`.
  void write_line(int baseline) {
    std::string text;
    // Assumes about 7 pixels a character; a page 704 wide gets 96 characters. The resize cuts the
    // last word, and max keeps a tiny page at zero.
    const int characters = page_width / 7 - 4;
    while (static_cast<int>(text.size()) < characters) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      // Words are 2 to 10 letters long, and their letters come from successive 3-bit slices of the
      // same seed.
      const int length = 2 + static_cast<int>(seed % 9);
      for (int n = 0; n < length; ++n)
        text += static_cast<char>('a' + (seed >> (n * 3)) % 26);
      text += ' ';
    }
    text.resize(static_cast<size_t>(std::max(0, characters)));
    XSetForeground(d, gc, 0x202020);
    XDrawString(d, root, gc, page_x + 8, baseline, text.data(), static_cast<int>(text.size()));
  }

  Display* d;
  Window root;
  GC gc;
  int page_x, page_y, page_width, page_height;
  int video_x, video_y, video_width, video_height;
  int scrolled = 0;
  std::uint32_t seed = 2463534242u;
  std::vector<std::uint32_t> pixels;
  XImage* image = nullptr;
};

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
  // Flushes the still parts to the server before the first moving frame.
  XSync(d, False);

  if (scene_ == Scene::desktop) {
    Desktop desktop(d, root, gc, width, height);
    // Deadlines advance 33 ms from a fixed start, so a slow frame is followed by shorter sleeps
    // and the average rate holds.
    auto next = std::chrono::steady_clock::now();
    while (!stopping_) {
      desktop.paint(frames_);
      XSync(d, False);
      ++frames_;
      next += std::chrono::milliseconds(33);
      std::this_thread::sleep_until(next);
    }
    // The GC is freed here; the display itself is closed when `display` goes out of scope.
    XFreeGC(d, gc);
    return;
  }

  // The moving square runs along the bottom band, clear of a marker in the upper part.
  const int side = 80;
  // The band's top edge for a height of 720 is 630.
  const int band = height - side - 10;
  int x = 0;
  auto next = std::chrono::steady_clock::now();
  while (!stopping_) {
    XSetForeground(d, gc, kBackground);
    // Erasing the old square first means only the square's area changes in each frame.
    XFillRectangle(d, root, gc, x, band, side, side);
    // Steps 12 pixels and wraps within width - side, so the square never leaves the screen.
    x = (x + 12) % (width - side);
    // The colour changes every frame: a multiple of the frame count, kept to 24 bits, is XORed
    // into the base colour.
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
