#pragma once

#include <QImage>
#include <QWidget>

#include "app/views/gradient_view.h"

namespace quorbly {

// The webcam window's content: a white rounded rectangle with a white border until the camera's
// picture arrives, then the picture filling it (cropped to keep its proportions). The pointer
// turns into an open hand over it.
class CameraPreviewContentView : public GradientView {
 public:
  static constexpr double kBorderWidth = 3.0;
  static constexpr double kCornerRadius = 10.0;

  explicit CameraPreviewContentView(QWidget* parent = nullptr);

  void set_picture(QImage picture);
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

// A small borderless window above all others with a clear background, so that its rounded
// corners show what lies behind.
class CameraPreviewWindow : public QWidget {
 public:
  static constexpr int kWidth = 210;
  static constexpr int kHeight = 260;

  // The window as the preview opens it, at (20, 20) until it is placed.
  static std::unique_ptr<CameraPreviewWindow> setup();

  CameraPreviewWindow();
  CameraPreviewContentView* content_view() const { return content_; }
  // Whether clicks pass through to what lies below.
  void set_ignores_mouse_events(bool ignores);
  bool ignores_mouse_events() const;

 private:
  CameraPreviewContentView* content_ = nullptr;
};

}  // namespace quorbly
