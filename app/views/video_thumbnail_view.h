#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/views/gradient_view.h"
#include "platform/core/observable.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/text_field.h"

namespace quorbly {

class Screencast;
class ImageCache;
class ScreencastRowView;

// The clickable picture of a screencast row: the thumbnail image once it is loaded, a spinner
// and "Fetching thumbnail..." until then (or "Thumbnail unavailable" when it cannot be had), the
// duration in a band in the corner, and a play symbol while the mouse moves over a loaded image.
// It follows its row's screencast; a click opens the screencast's page through the row.
class VideoThumbnailView : public platform::ui::Button {
 public:
  // Decodes the image at an address; called off the main thread. A null image: none to be had.
  using ImageLoader = std::function<QImage(const std::string& address)>;
  // The thumbnail cache's images, decoded.
  static ImageLoader cached_images(ImageCache& cache);

  VideoThumbnailView(QWidget* parent, ImageLoader load_image);
  ~VideoThumbnailView() override;

  // The row whose screencast is shown and which handles the click; set once by the row.
  void set_play_delegate(ScreencastRowView* row);
  void update_duration(const std::string& text);
  // Loads the image at the address off the main thread and shows it, unless the row has moved
  // on to another screencast (or another address) meanwhile.
  void update_thumb_image(const std::string& address);
  void display_spinner();
  void hide_spinner();
  void play_video();

  platform::ui::ImageView* play_watermark() const { return play_watermark_; }
  platform::ui::ProgressIndicator* loading_spinner() const { return loading_spinner_; }
  platform::ui::TextField* loading_thumbnail_label() const { return loading_thumbnail_label_; }
  platform::ui::TextField* duration_label() const { return duration_label_; }
  bool shows_image() const { return !image().isNull(); }
  bool load_failed() const { return load_failed_; }
  // Loads that have come back to the main thread, shown or dropped.
  std::size_t finished_loads() const { return finished_loads_; }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void follow(const std::shared_ptr<Screencast>& screencast);
  void image_loaded(std::uint64_t generation, const QImage& image);

  ImageLoader load_image_;
  ScreencastRowView* play_delegate_ = nullptr;
  platform::ui::ImageView* play_watermark_ = nullptr;
  platform::ui::ProgressIndicator* loading_spinner_ = nullptr;
  platform::ui::TextField* loading_thumbnail_label_ = nullptr;
  GradientView* duration_view_ = nullptr;
  platform::ui::TextField* duration_label_ = nullptr;
  // Counts the screencasts and addresses followed: a load started for an earlier one is dropped.
  std::uint64_t generation_ = 0;
  // Counts the screencasts followed: an address change of an earlier one is ignored.
  std::uint64_t followed_ = 0;
  bool load_failed_ = false;
  std::size_t finished_loads_ = 0;
  platform::core::Observation row_observation_;
  platform::core::Observation address_observation_;
  platform::core::WeakPtrFactory<VideoThumbnailView> weak_factory_{this};
};

}  // namespace quorbly
