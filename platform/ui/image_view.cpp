/*
 * A widget that shows one image: the setters store the image, its name, the scaling and the frame
 * style and schedule a repaint, and paintEvent draws through ImageDrawing. Setting a pixmap
 * directly clears the stored name.
 */
#include "platform/ui/image_view.h"

#include <QPainter>

#include "platform/ui/image_drawing.h"
#include "platform/ui/images.h"

namespace platform::ui {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::set_image(const QPixmap& image) {
  image_ = image;
  image_name_.clear();
  update();
}

void ImageView::set_image_named(const std::string& name) {
  image_ = Images::named(name);
  image_name_ = name;
  update();
}

void ImageView::set_image_scaling(ImageScaling scaling) {
  scaling_ = scaling;
  update();
}

void ImageView::set_image_frame_style(ImageFrameStyle style) {
  frame_style_ = style;
  update();
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRectF bounds = rect();
  // The photo, gray bezel, groove and button styles get a translucent dark fill, and the image is
  // inset by 1 px when the view is wider and taller than 2 px; other styles draw the image over
  // the whole view.
  if (frame_style_ == ImageFrameStyle::photo || frame_style_ == ImageFrameStyle::gray_bezel ||
      frame_style_ == ImageFrameStyle::groove || frame_style_ == ImageFrameStyle::button) {
    // A thin grey frame; the image sits inside it.
    painter.setPen(QColor(0, 0, 0, 40));
    painter.setBrush(Qt::NoBrush);
    painter.fillRect(rect(), QColor(0, 0, 0, 28));
    if (width() > 2 && height() > 2) bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
  }
  ImageDrawing::draw(painter, image_, bounds, scaling_);
}

}  // namespace platform::ui
