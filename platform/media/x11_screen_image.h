#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/media_result.h"
#include "platform/media/screen.h"

namespace platform::media {

// A rectangle of an X11 display's root window, read into memory on demand: through a shared
// memory segment where the server offers one (MIT-SHM), by the wire otherwise (a display on
// another machine). The picture is 32-bit BGRX, with the pointer drawn in when asked. It is read
// in bands of rows, each handed on before the next is read, so that only a band is held here (a
// whole 1080p screen would take 8 MB of shared memory). Used from one thread at a time.
class X11ScreenImage {
 public:
  // Rows read at a time: even, so that the rows of a band pair up for the encoder's colours.
  static constexpr int kBandRows = 128;

  // `rows` rows of the area from `first_row` on, 32-bit BGRX, each `stride` bytes after the last.
  struct Band {
    const std::uint8_t* pixels = nullptr;
    int stride = 0;
    int first_row = 0;
    int rows = 0;
  };

  // Fails with "Cannot grab the screen <display>: <reason>".
  static Result<std::unique_ptr<X11ScreenImage>> open(const std::string& display,
                                                      const PixelRect& area, bool with_pointer);

 private:
  struct Token {};

 public:
  X11ScreenImage(Token, const PixelRect& area);
  ~X11ScreenImage();
  X11ScreenImage(const X11ScreenImage&) = delete;
  X11ScreenImage& operator=(const X11ScreenImage&) = delete;

  // Reads the area as it is now, band after band from the top, handing each to `take`, which may
  // not keep its pixels; the reason on failure.
  Status grab(const std::function<void(const Band&)>& take);

  const PixelRect& area() const { return area_; }
  bool uses_shared_memory() const;

 private:
  // The connection to the display, the image and its memory (Xlib's names stay in one file).
  struct Connection;

  PixelRect area_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform::media
