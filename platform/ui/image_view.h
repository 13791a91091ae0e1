#pragma once

#include <QPixmap>
#include <QWidget>

#include <string>

#include "platform/ui/style_constants.h"

namespace platform::ui {

// A view that shows an image (centred, scaled down to fit by default) and may hold subviews
// like any other view (the header band holds the screen's title and buttons).
class ImageView : public QWidget {
 public:
  explicit ImageView(QWidget* parent = nullptr);

  void set_image(const QPixmap& image);
  // A named image of the resources; an unknown name clears the image (and is logged).
  void set_image_named(const std::string& name);
  const QPixmap& image() const { return image_; }
  const std::string& image_name() const { return image_name_; }
  void set_image_scaling(ImageScaling scaling);
  void set_image_frame_style(ImageFrameStyle style);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap image_;
  std::string image_name_;
  ImageScaling scaling_ = ImageScaling::proportionally_down;
  ImageFrameStyle frame_style_ = ImageFrameStyle::none;
};

}  // namespace platform::ui
