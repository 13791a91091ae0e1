/*
 * Shows a screencast's thumbnail by following the row's screencast and then that screencast's
 * thumbnail address. Each address is decoded off the main thread and the result comes back to the
 * main thread. Two counters keep stale work out: `followed_` changes per screencast and filters
 * address changes, while `generation_` changes per screencast and per load and filters images.
 * Until an image arrives, the spinner and "Fetching thumbnail..." are shown; a null image switches
 * them to "Thumbnail unavailable".
 */
#include "app/views/video_thumbnail_view.h"

#include <QByteArray>
#include <QMouseEvent>

#include "app/api/image_cache.h"
#include "app/models/screencast.h"
#include "app/views/screencast_row_view.h"
#include "platform/core/dispatch.h"
#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::ui::ImageView;
using platform::ui::ProgressIndicator;
using platform::ui::TextField;
using platform::ui::ViewBuilder;

namespace {
constexpr const char* kFetching = "Fetching thumbnail...";
constexpr const char* kUnavailable = "Thumbnail unavailable";
}  // namespace

VideoThumbnailView::ImageLoader VideoThumbnailView::cached_images(ImageCache& cache) {
  // The loader holds the cache by reference, so the cache has to outlive every view that was given
  // this loader.
  return [&cache](const std::string& address) {
    QImage image;
    // With nothing cached, or with bytes that do not decode in the given format, the image stays
    // null, which the view shows as unavailable.
    if (auto encoded = cache.get_image(address)) {
      image.loadFromData(QByteArray::fromStdString(encoded->bytes), encoded->format.c_str());
    }
    return image;
  };
}

VideoThumbnailView::VideoThumbnailView(QWidget* parent, ImageLoader load_image)
    : Button(parent), load_image_(std::move(load_image)) {
  {
    ViewBuilder::Scope scope(this);
    play_watermark_ = ViewBuilder::subview<ImageView>("play_watermark");
    loading_spinner_ = ViewBuilder::subview<ProgressIndicator>("loading_thumbnail");
    loading_thumbnail_label_ = ViewBuilder::subview<TextField>("loading_thumbnail_label");
    duration_view_ = ViewBuilder::subview<GradientView>("duration_view", [this](GradientView&) {
      duration_label_ = ViewBuilder::subview<TextField>("duration_label");
    });
  }
  // The parts let the mouse through to the button.
  for (QWidget* part :
       {static_cast<QWidget*>(play_watermark_), static_cast<QWidget*>(loading_spinner_),
        static_cast<QWidget*>(loading_thumbnail_label_), static_cast<QWidget*>(duration_view_)}) {
    // Clicks land on the button beneath these parts, so play_video runs wherever the picture is
    // clicked.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Tracking lets mouseMoveEvent arrive without a pressed button, which is what shows the play
  // symbol on hover.
  setMouseTracking(true);
  on_action({weak_factory_.get_weak_ptr(), &VideoThumbnailView::play_video});
}

VideoThumbnailView::~VideoThumbnailView() = default;

void VideoThumbnailView::set_play_delegate(ScreencastRowView* row) {
  play_delegate_ = row;
  // Without a row, no screencast is followed any more, although the current picture stays as it
  // is.
  if (!row) {
    row_observation_.reset();
    return;
  }
  // The row assigns its screencast on the main thread.
  row_observation_ = row->observe_screencast(platform::core::bind_weak(
      weak_factory_.get_weak_ptr(),
      [](VideoThumbnailView& thumbnail, const std::shared_ptr<Screencast>&,
         const std::shared_ptr<Screencast>& screencast) { thumbnail.follow(screencast); }));
}

void VideoThumbnailView::follow(const std::shared_ptr<Screencast>& screencast) {
  address_observation_.reset();
  // Both counters move before anything else, so address changes and loads still pending for the
  // previous screencast are dropped when they arrive.
  ++followed_;
  ++generation_;
  display_spinner();
  // With no screencast, the view is left showing the spinner.
  if (!screencast) return;
  // Every change of the address is followed while this screencast is shown (each load counts a
  // generation of its own, so the screencast is told by `followed_`).
  address_observation_ = screencast->observe_big_thumbnail_image_url(
      [weak = weak_factory_.get_weak_ptr(), followed = followed_](const std::string&,
                                                                  const std::string& changed) {
        // The change may be reported on another thread, so it is moved to the main thread and
        // applied only if the same screencast is still followed.
        platform::core::on_main_queue([weak, followed, changed] {
          VideoThumbnailView* thumbnail = weak.get();
          if (thumbnail && thumbnail->followed_ == followed) thumbnail->update_thumb_image(changed);
        });
      });
  const std::string address = screencast->big_thumbnail_image_url();
  // An empty address leaves the spinner up until the observer reports a real one.
  if (!address.empty()) update_thumb_image(address);
}

void VideoThumbnailView::update_thumb_image(const std::string& address) {
  // The counter moves even for an empty address, so that the address still cancels earlier loads:
  // if load 3 is in flight and the address becomes empty, generation_ becomes 4 and image 3 is
  // dropped.
  const std::uint64_t generation = ++generation_;
  if (address.empty()) return;
  platform::core::DispatchQueue::global().async(
      [load = load_image_, address, weak = weak_factory_.get_weak_ptr(), generation] {
        // Without a loader the result is null, which ends in "Thumbnail unavailable".
        QImage image = load ? load(address) : QImage();
        platform::core::on_main_queue([weak, generation, image = std::move(image)] {
          if (VideoThumbnailView* thumbnail = weak.get())
            thumbnail->image_loaded(generation, image);
        });
      });
}

void VideoThumbnailView::image_loaded(std::uint64_t generation, const QImage& image) {
  // Counted before the generation check, so dropped loads are counted as well.
  ++finished_loads_;
  // A late image of a screencast (or an address) the row no longer shows.
  if (generation != generation_) return;
  if (image.isNull()) {
    // Not tried again until the screencast or its address changes.
    load_failed_ = true;
    loading_spinner_->stop_animation();
    loading_spinner_->hide();
    loading_thumbnail_label_->set_string_value(kUnavailable);
    loading_thumbnail_label_->show();
    return;
  }
  set_image(QPixmap::fromImage(image));
  hide_spinner();
}

void VideoThumbnailView::display_spinner() {
  // Clearing the image makes shows_image() false, which keeps the play symbol hidden while the
  // spinner is up.
  load_failed_ = false;
  set_image(QPixmap());
  play_watermark_->hide();
  loading_spinner_->start_animation();
  loading_spinner_->show();
  loading_thumbnail_label_->set_string_value(kFetching);
  loading_thumbnail_label_->show();
}

void VideoThumbnailView::hide_spinner() {
  loading_spinner_->stop_animation();
  loading_spinner_->hide();
  loading_thumbnail_label_->hide();
}

void VideoThumbnailView::update_duration(const std::string& text) {
  duration_label_->set_string_value(text);
}

void VideoThumbnailView::play_video() {
  if (play_delegate_) play_delegate_->play_clicked();
}

void VideoThumbnailView::mouseMoveEvent(QMouseEvent* event) {
  // The play symbol appears only over a loaded image, never over the spinner or the unavailable
  // message.
  if (shows_image()) play_watermark_->show();
  Button::mouseMoveEvent(event);
}

void VideoThumbnailView::leaveEvent(QEvent* event) {
  play_watermark_->hide();
  Button::leaveEvent(event);
}

}  // namespace quorbly
