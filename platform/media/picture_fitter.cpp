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

FramePtr make_black_picture(int width, int height) {
  FramePtr picture = make_frame();
  if (!picture) return nullptr;
  picture->format = AV_PIX_FMT_BGR0;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
  for (int y = 0; y < height; ++y) {
    std::memset(picture->data[0] + y * picture->linesize[0], 0, width * kBytesPerPixel);
  }
  return picture;
}

// The stream's pixels in B, G, R, X order: R and B change places for the other layout.
void copy_pixels(const std::uint8_t* from, int from_stride, std::uint8_t* to, int to_stride,
                 int width, int height, PictureFitter::Layout layout) {
  if (layout == PictureFitter::Layout::bgrx) {
    libyuv::ARGBCopy(from, from_stride, to, to_stride, width, height);
  } else {
    libyuv::ABGRToARGB(from, from_stride, to, to_stride, width, height);
  }
}

}  // namespace

PictureFitter::PictureFitter(int screen_width, int screen_height, const PixelRect& area)
    : screen_width_(screen_width), screen_height_(screen_height), area_(area) {}

PixelRect PictureFitter::source_rect(int width, int height) const {
  if (width == screen_width_ && height == screen_height_) return area_;
  const double scale = std::min(static_cast<double>(width) / screen_width_,
                                static_cast<double>(height) / screen_height_);
  const double origin_x = (width - screen_width_ * scale) / 2;
  const double origin_y = (height - screen_height_ * scale) / 2;
  const int left = std::clamp<int>(std::lround(origin_x + area_.x * scale), 0, width);
  const int top = std::clamp<int>(std::lround(origin_y + area_.y * scale), 0, height);
  const int right =
      std::clamp<int>(std::lround(origin_x + (area_.x + area_.width) * scale), 0, width);
  const int bottom =
      std::clamp<int>(std::lround(origin_y + (area_.y + area_.height) * scale), 0, height);
  return {left, top, right - left, bottom - top};
}

FramePtr PictureFitter::fit(const std::uint8_t* data, int stride, int width, int height,
                            Layout layout) const {
  if (!data || width <= 0 || height <= 0 || area_.width <= 0 || area_.height <= 0) return nullptr;
  FramePtr picture = make_black_picture(area_.width, area_.height);
  if (!picture) return nullptr;
  std::uint8_t* out = picture->data[0];
  const int out_stride = picture->linesize[0];
  const PixelRect from = source_rect(width, height);
  if (from.width <= 0 || from.height <= 0) return picture;
  const std::uint8_t* origin = data + from.y * stride + from.x * kBytesPerPixel;

  if (width == screen_width_ && height == screen_height_) {
    copy_pixels(origin, stride, out, out_stride, area_.width, area_.height, layout);
    return picture;
  }
  // The part of the area the stream's picture covers, in the area's pixels.
  const double scale = std::min(static_cast<double>(width) / screen_width_,
                                static_cast<double>(height) / screen_height_);
  const double origin_x = (width - screen_width_ * scale) / 2 + area_.x * scale;
  const double origin_y = (height - screen_height_ * scale) / 2 + area_.y * scale;
  const int left = std::clamp<int>(std::lround((from.x - origin_x) / scale), 0, area_.width);
  const int top = std::clamp<int>(std::lround((from.y - origin_y) / scale), 0, area_.height);
  const int right =
      std::clamp<int>(std::lround((from.x + from.width - origin_x) / scale), left, area_.width);
  const int bottom =
      std::clamp<int>(std::lround((from.y + from.height - origin_y) / scale), top, area_.height);
  if (right - left <= 0 || bottom - top <= 0) return picture;
  std::uint8_t* target = out + top * out_stride + left * kBytesPerPixel;
  // Scaling treats the four bytes alike, so the colours change places afterwards, in place.
  libyuv::ARGBScale(origin, stride, from.width, from.height, target, out_stride, right - left,
                    bottom - top, libyuv::kFilterBilinear);
  if (layout == Layout::rgbx) {
    libyuv::ABGRToARGB(target, out_stride, target, out_stride, right - left, bottom - top);
  }
  return picture;
}

}  // namespace platform::media
