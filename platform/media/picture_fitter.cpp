/*
 * Builds each recorded picture at the area's size from a stream picture. fit finds which rectangle
 * of the stream picture shows the area and where in the area it lands, then copies or
 * bilinear-scales those pixels into a pooled frame, swapping red and blue for the RGBX layout. A
 * stream of the screen's own size is copied straight from the area's rectangle; any other size is
 * placed by place, which scales it to fit the screen and centres it. Every frame comes from one
 * pool of buffers sized in the constructor, so a frame's memory goes back to the pool when the
 * frame is released.
 */
#include "platform/media/picture_fitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

namespace platform::media {

namespace {

constexpr int kBytesPerPixel = 4;

// The stream's pixels in B, G, R, X order: R and B change places for the other layout.
void copy_pixels(const std::uint8_t* from, int from_stride, std::uint8_t* to, int to_stride,
                 int width, int height, PictureFitter::Layout layout) {
  if (layout == PictureFitter::Layout::bgrx) {
    libyuv::ARGBCopy(from, from_stride, to, to_stride, width, height);
  } else {
    // Swaps the first and third byte of each pixel, turning R, G, B, X into B, G, R, X.
    libyuv::ABGRToARGB(from, from_stride, to, to_stride, width, height);
  }
}

}  // namespace

// Rows start on 64-byte boundaries, as FFmpeg's own pictures do.
constexpr int kRowAlignment = 64;

PictureFitter::PictureFitter(int screen_width, int screen_height, const PixelRect& area)
    : screen_width_(screen_width),
      screen_height_(screen_height),
      area_(area),
      line_size_((std::max(area.width, 0) * kBytesPerPixel + kRowAlignment - 1) / kRowAlignment *
                 kRowAlignment) {
  // An empty area gets no pool, and make_picture then always returns nothing.
  if (area.width > 0 && area.height > 0) {
    pool_.reset(av_buffer_pool_init(static_cast<size_t>(line_size_) * area.height, nullptr));
  }
}

FramePtr PictureFitter::make_picture(bool black) {
  if (!pool_) return nullptr;
  FramePtr picture = make_frame();
  if (!picture) return nullptr;
  picture->buf[0] = av_buffer_pool_get(pool_.get());
  // When the pool gives nothing, FramePtr frees the frame on return.
  if (!picture->buf[0]) return nullptr;
  picture->format = AV_PIX_FMT_BGR0;
  picture->width = area_.width;
  picture->height = area_.height;
  picture->data[0] = picture->buf[0]->data;
  picture->linesize[0] = line_size_;
  // Zero in every byte is black in BGR0; the row padding is cleared too.
  if (black) std::memset(picture->data[0], 0, picture->buf[0]->size);
  return picture;
}

PictureFitter::Placement PictureFitter::place(int width, int height) const {
  // Screen pixels per stream pixel, and where the stream's picture sits in the screen's frame.
  const double scale = std::min(static_cast<double>(screen_width_) / width,
                                static_cast<double>(screen_height_) / height);
  const double origin_x = (screen_width_ - width * scale) / 2;
  const double origin_y = (screen_height_ - height * scale) / 2;
  auto to_stream_x = [&](double x) {
    // Area edges beyond the stream picture are clamped to its edge, which clips the source
    // rectangle.
    return std::clamp<int>(std::lround((x - origin_x) / scale), 0, width);
  };
  auto to_stream_y = [&](double y) {
    return std::clamp<int>(std::lround((y - origin_y) / scale), 0, height);
  };
  const int left = to_stream_x(area_.x);
  const int top = to_stream_y(area_.y);
  const int right = to_stream_x(area_.x + area_.width);
  const int bottom = to_stream_y(area_.y + area_.height);
  // The part of the area the stream's picture covers, in the area's pixels.
  auto to_area_x = [&](int x) {
    // Maps a stream column back into the area; in the example above, with the area at x 0, stream
    // column 0 lands at area column 285, left of which stays black.
    return std::clamp<int>(std::lround(x * scale + origin_x - area_.x), 0, area_.width);
  };
  auto to_area_y = [&](int y) {
    return std::clamp<int>(std::lround(y * scale + origin_y - area_.y), 0, area_.height);
  };
  Placement placement;
  placement.from = {left, top, right - left, bottom - top};
  placement.to = {to_area_x(left), to_area_y(top), to_area_x(right) - to_area_x(left),
                  to_area_y(bottom) - to_area_y(top)};
  return placement;
}

PixelRect PictureFitter::source_rect(int width, int height) const {
  // At the screen's size the area itself is the source rectangle, with no clipping.
  if (width == screen_width_ && height == screen_height_) return area_;
  return place(width, height).from;
}

FramePtr PictureFitter::fit(const std::uint8_t* data, int stride, int width, int height,
                            Layout layout) {
  if (!data || width <= 0 || height <= 0 || area_.width <= 0 || area_.height <= 0) return nullptr;
  const bool same_size = width == screen_width_ && height == screen_height_;
  const Placement placement =
      same_size ? Placement{area_, {0, 0, area_.width, area_.height}} : place(width, height);
  const PixelRect& from = placement.from;
  const PixelRect& to = placement.to;
  const bool drawn = from.width > 0 && from.height > 0 && to.width > 0 && to.height > 0;
  // Only what the stream's picture leaves uncovered needs to be black.
  const bool covered = drawn && to == PixelRect{0, 0, area_.width, area_.height};
  FramePtr picture = make_picture(!covered);
  if (!picture) return nullptr;
  std::uint8_t* out = picture->data[0];
  const int out_stride = picture->linesize[0];
  // With nothing of the stream in the area, the all-black picture is the result.
  if (!drawn) return picture;
  const std::uint8_t* origin = data + from.y * stride + from.x * kBytesPerPixel;
  if (same_size) {
    // At the same size the area maps pixel for pixel, so it is copied without scaling.
    copy_pixels(origin, stride, out, out_stride, area_.width, area_.height, layout);
    return picture;
  }
  std::uint8_t* target = out + to.y * out_stride + to.x * kBytesPerPixel;
  // Scaling treats the four bytes alike, so the colours change places afterwards, in place.
  libyuv::ARGBScale(origin, stride, from.width, from.height, target, out_stride, to.width,
                    to.height, libyuv::kFilterBilinear);
  // ARGBScale does not reorder bytes, so RGBX pixels are swapped to BGRX afterwards, only within
  // the drawn rectangle.
  if (layout == Layout::rgbx) {
    libyuv::ABGRToARGB(target, out_stride, target, out_stride, to.width, to.height);
  }
  return picture;
}

}  // namespace platform::media
