#pragma once

#include <cstdint>

#include "platform/media/ffmpeg_handles.h"
#include "platform/media/screen.h"

namespace platform::media {

// Turns the pictures of a monitor's stream into the pictures of the area being recorded, always at
// the area's size in the encoder's fast format (B, G, R, X bytes).
//
// The area is chosen in the screen's pixels as the session knew them when the recording started.
// A stream whose pictures have another size (a monitor scaled by the compositor, or one whose
// resolution changes while recording) is fitted into the screen's frame: scaled to fit, keeping
// its shape, centred; the area is cut from that frame. Where the stream's shape differs from the
// screen's, the bands it leaves are black: the chunk's size never changes and nothing of the
// stream's picture is cut off.
class PictureFitter {
 public:
  // Four bytes per pixel in one of these orders.
  enum class Layout { bgrx, rgbx };

  // `area` lies on `screen` (screen-relative pixels: x and y from the screen's top-left corner).
  PictureFitter(int screen_width, int screen_height, const PixelRect& area);

  // The area's picture, or nothing when memory ran out or the picture is empty. Called from one
  // thread at a time: the pictures' memory is reused once they are let go of.
  FramePtr fit(const std::uint8_t* data, int stride, int width, int height, Layout layout);

  // Where the area lies in a stream picture of this size (clipped to it).
  PixelRect source_rect(int width, int height) const;

 private:
  // Where a stream picture of this size meets the area: its pixels that show the area, and the
  // part of the area they cover.
  struct Placement {
    PixelRect from;
    PixelRect to;
  };
  Placement place(int width, int height) const;
  // A picture of the area's size from the pool (reused memory: a fresh one for every picture
  // would fault in its pages each time), black when asked.
  FramePtr make_picture(bool black);

  int screen_width_;
  int screen_height_;
  PixelRect area_;
  int line_size_;
  BufferPoolPtr pool_;
};

}  // namespace platform::media
