#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/media_result.h"
#include "platform/media/screen.h"

namespace platform::media {

// A rectangle of an X11 display's root window, read into memory on demand: through a shared
// memory segment where the server offers one (MIT-SHM), by the wire otherwise (a display on
// another machine). The picture is 32-bit BGRX, with the pointer drawn in when asked. Used from
// one thread at a time.
class X11ScreenImage {
 public:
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

  // Reads the area as it is now; the reason on failure.
  Status grab();

  const std::uint8_t* pixels() const;
  int stride() const;
  const PixelRect& area() const { return area_; }
  bool uses_shared_memory() const;

 private:
  // The connection to the display, the image and its memory (Xlib's names stay in one file).
  struct Connection;

  PixelRect area_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform::media
