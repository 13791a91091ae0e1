/*
 * Converts pictures between Qt pixmaps and the protocol's form (width, height and ARGB32 bytes in
 * big-endian order), and marshals that form and the tool tip as QtDBus structures. The marshalling
 * operators only work once register_status_notifier_types has made the types known to QtDBus.
 */
#include "platform/ui/status_notifier_types.h"

#include <QDBusMetaType>
#include <QImage>
#include <QtEndian>

#include <mutex>

namespace platform::ui {

// A null pixmap gives 0x0 with no bytes. In ARGB32 each pixel is one quint32 0xAARRGGBB, so
// writing it big-endian puts A, R, G, B in that byte order.
StatusNotifierPixmap StatusNotifierPixmap::from(const QPixmap& pixmap) {
  StatusNotifierPixmap result;
  if (pixmap.isNull()) return result;
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  result.width = image.width();
  result.height = image.height();
  // Multiplying in qsizetype keeps large sizes from overflowing int. For example, a 2x3 picture
  // takes 24 bytes.
  result.bytes.resize(qsizetype(result.width) * result.height * 4);
  auto* out = reinterpret_cast<uchar*>(result.bytes.data());
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x, out += 4)
      qToBigEndian(line[x], out);
  }
  return result;
}

QImage StatusNotifierPixmap::to_image() const {
  // The byte count must match exactly. For a 2x2 picture anything but 16 bytes gives a null image.
  if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4) return QImage();
  QImage image(width, height, QImage::Format_ARGB32);
  const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, in += 4)
      line[x] = qFromBigEndian<quint32>(in);
  }
  return image;
}

void register_status_notifier_types() {
  static std::once_flag once;
  // call_once makes repeated or concurrent calls register only once.
  std::call_once(once, [] {
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
  });
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
  argument.beginStructure();
  // The fields must be read back in this same order by operator>>.
  argument << pixmap.width << pixmap.height << pixmap.bytes;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& tool_tip) {
  argument.beginStructure();
  // icon_pixmaps goes out as a list of pixmap structures, through the pixmap operator above.
  argument << tool_tip.icon_name << tool_tip.icon_pixmaps << tool_tip.title << tool_tip.description;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& tool_tip) {
  argument.beginStructure();
  argument >> tool_tip.icon_name >> tool_tip.icon_pixmaps >> tool_tip.title >> tool_tip.description;
  argument.endStructure();
  return argument;
}

}  // namespace platform::ui
