/*
 * Finds, loads and caches the application's images by name from one folder, shared by all the
 * static methods through a single function-local Cache. path_of turns a name into
 * "<folder>/<stem>.svg" or "<folder>/<stem>.png", with SVG taking precedence. named renders or
 * loads that file, keeps each result that loaded under the name as given, and logs each missing
 * name once. set_folder replaces the folder and empties both the cache and the set of reported
 * names, so later lookups read only the new folder.
 */
#include "platform/ui/images.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <filesystem>
#include <map>
#include <set>

#include "platform/core/bundle_info.h"
#include "platform/core/log.h"

namespace platform::ui {

namespace {

// The pixmaps are keyed by the name passed to named, not by its stem, so "a" and "a.png" are
// cached separately even though both load the same file. reported holds the names already logged
// as missing.
struct Cache {
  std::string folder;
  std::map<std::string, QPixmap> pixmaps;
  std::set<std::string> reported;
};

// Made on the first call and kept for the life of the process.
Cache& cache() {
  static Cache instance;
  return instance;
}

// "logo.icns" gives "logo". A name with an extension also loses any directory part, while a name
// without one is returned whole.
std::string stem_of(const std::string& name) {
  std::filesystem::path path(name);
  return path.has_extension() ? path.stem().string() : name;
}

// Draws at the SVG's default size times the screen's pixel ratio, then tags the image with that
// ratio so it lays out at the default size: a 16×16 SVG at ratio 2 becomes 32×32 pixels shown as
// 16×16. Without an application object the ratio is 1.
QPixmap render_svg(const QString& file) {
  QSvgRenderer renderer(file);
  if (!renderer.isValid()) return {};
  QSize size = renderer.defaultSize();
  if (size.isEmpty()) return {};
  qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  // A new QImage's pixels are not initialised, so areas the SVG does not paint would otherwise
  // hold leftover memory.
  image.fill(Qt::transparent);
  {
    // The painter is scoped so that it finishes drawing before the image is tagged and copied into
    // the pixmap.
    QPainter painter(&image);
    renderer.render(&painter);
  }
  image.setDevicePixelRatio(ratio);
  return QPixmap::fromImage(image);
}

}  // namespace

std::string Images::folder() {
  Cache& c = cache();
  // The default folder is resolved on first use. set_folder("") empties it, so the next call
  // resolves the default again.
  if (c.folder.empty()) c.folder = core::BundleInfo::resources_path() + "/images";
  return c.folder;
}

void Images::set_folder(const std::string& folder) {
  Cache& c = cache();
  c.folder = folder;
  // The cached pixmaps came from the old folder.
  c.pixmaps.clear();
  c.reported.clear();
}

std::string Images::path_of(const std::string& name) {
  std::string base = folder() + "/" + stem_of(name);
  for (const char* extension : {".svg", ".png"}) {
    // The error_code overload reports a missing folder or an unreadable path as "not a file"
    // instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(base + extension, error)) return base + extension;
  }
  return {};
}

bool Images::exists(const std::string& name) {
  return !path_of(name).empty();
}

QPixmap Images::named(const std::string& name) {
  Cache& c = cache();
  // Only images that loaded are cached, so a missing name repeats the file checks on every call.
  if (auto it = c.pixmaps.find(name); it != c.pixmaps.end()) return it->second;
  std::string path = path_of(name);
  QPixmap pixmap;
  if (!path.empty()) {
    QString file = QString::fromStdString(path);
    // The extension of the found path, not of the name, chooses the loader.
    pixmap = path.ends_with(".svg") ? render_svg(file) : QPixmap(file);
  }
  if (pixmap.isNull()) {
    // insert reports true only the first time a name goes in, so each missing name is logged once
    // until set_folder clears the set.
    if (c.reported.insert(name).second) core::system_log("Image not found: " + name);
    return pixmap;
  }
  c.pixmaps.emplace(name, pixmap);
  return pixmap;
}

QIcon Images::icon(const std::string& name) {
  std::string path = path_of(name);
  if (path.empty()) {
    // Called only to log the missing name; it finds nothing and returns a null pixmap.
    named(name);  // reports it
    return {};
  }
  // The icon reads the file itself and draws at whatever size is asked for. Unlike named, nothing
  // is cached here.
  return QIcon(QString::fromStdString(path));
}

}  // namespace platform::ui
