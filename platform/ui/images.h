#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <string>

namespace platform::ui {

// The application's named images, from the resources' images folder: "name.svg" or "name.png"
// (an extension in the name, as in "quorbly.icns", is dropped). SVG images are drawn at their
// own size in points, sharp on dense screens. Loaded once; main thread only.
class Images {
 public:
  // The image, or a null pixmap (logged once) when there is none.
  static QPixmap named(const std::string& name);
  // The image as an icon that scales to any size.
  static QIcon icon(const std::string& name);
  static bool exists(const std::string& name);
  // The folder images are read from; tests may point it elsewhere.
  static std::string folder();
  static void set_folder(const std::string& folder);

 private:
  static std::string path_of(const std::string& name);
};

}  // namespace platform::ui
