/*
 * Plays the StatusNotifierWatcher for tests and reports the current item to files. A registration
 * records the item's bus name and path and subscribes to its change signals. Each of those
 * signals, and a deferred first read, runs read_item(), which fetches all properties synchronously
 * and rewrites item.json, plus icon.png when there is a picture. When the item's bus name
 * vanishes, a service watcher calls item_gone(), which forgets the item and deletes item.json.
 * service_ and path_ hold only the latest registration, and activate_item() and read_item() do
 * nothing while service_ is empty.
 */
#include "tests/support/status_notifier/test_watcher.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

namespace quorbly::test_support {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// The pictures of an a(iiay) array read from `argument`: ARGB32 in network byte order, as the
// protocol says. A picture whose bytes do not fill its size is null.
QList<QImage> read_pictures(const QDBusArgument& argument) {
  QList<QImage> pictures;
  argument.beginArray();
  while (!argument.atEnd()) {
    int width = 0;
    int height = 0;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> bytes;
    argument.endStructure();
    QImage picture;
    // Each pixel takes 4 bytes, so a 2x1 picture needs exactly 8 bytes; any other size leaves the
    // picture null.
    if (width > 0 && height > 0 && bytes.size() == width * height * 4) {
      picture = QImage(width, height, QImage::Format_ARGB32);
      const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
      for (int y = 0; y < height; ++y) {
        // Network order puts alpha first: bytes FF 10 20 30 become qRgba(0x10, 0x20, 0x30, 0xFF).
        for (int x = 0; x < width; ++x, in += 4)
          picture.setPixel(x, y, qRgba(in[1], in[2], in[3], in[0]));
      }
    }
    // Null pictures are kept, so the list has one entry per array element.
    pictures.append(picture);
  }
  argument.endArray();
  return pictures;
}

QList<QImage> pictures(const QVariant& value) {
  // A property that is absent or of another type gives no pictures.
  if (!value.canConvert<QDBusArgument>()) return {};
  return read_pictures(value.value<QDBusArgument>());
}

// The title of a (sa(iiay)ss) tool tip.
QString tool_tip_title(const QVariant& value) {
  if (!value.canConvert<QDBusArgument>()) return QString();
  const auto argument = value.value<QDBusArgument>();
  QString icon_name;
  QString title;
  QString description;
  argument.beginStructure();
  argument >> icon_name;
  // Read only to step past the pictures to the title.
  read_pictures(argument);
  argument >> title >> description;
  argument.endStructure();
  return title;
}

}  // namespace

TestWatcher::TestWatcher(QDBusConnection connection, QString report_folder, bool with_host)
    : connection_(std::move(connection)), report_folder_(report_folder), with_host_(with_host) {
  item_watcher_.setConnection(connection_);
  // Only unregistrations are watched, since they are what item_gone() handles.
  item_watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  QObject::connect(&item_watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                   [this](const QString& service) { item_gone(service); });
}

void TestWatcher::RegisterStatusNotifierItem(const QString& service) {
  // An item names itself by its bus name, or by its object path on the caller's connection.
  if (service.startsWith('/')) {
    // message() is the incoming call, so its sender is the caller's unique bus name; for example,
    // path /Tray from :1.42 makes the item ":1.42/Tray".
    service_ = message().service();
    path_ = service;
  } else {
    service_ = service;
    path_ = QStringLiteral("/StatusNotifierItem");
  }
  const QString item = service_ + path_;
  std::fprintf(stderr, "registered: %s\n", qPrintable(item));
  // A repeated registration is not listed twice but still counts in registrations_.
  if (!items_.contains(item)) items_.append(item);
  ++registrations_;
  item_watcher_.addWatchedService(service_);
  for (const char* signal : {"NewIcon", "NewToolTip", "NewTitle", "NewStatus"}) {
    // Any of these signals makes the host read all the properties again.
    connection_.connect(service_, path_, kItemInterface, signal, this, SLOT(read_item()));
  }
  emit StatusNotifierItemRegistered(item);
  // After the answer: the item may wait for it before it serves its properties.
  QTimer::singleShot(0, this, &TestWatcher::read_item);
}

// Any host registration marks a host as present; the host's name is not kept.
void TestWatcher::RegisterStatusNotifierHost(const QString&) {
  with_host_ = true;
  emit StatusNotifierHostRegistered();
}

void TestWatcher::activate_item(int x, int y) {
  std::fprintf(stderr, "activate %d, %d: %s\n", x, y, qPrintable(service_));
  if (service_.isEmpty()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(service_, path_, kItemInterface, QStringLiteral("Activate"));
  call << x << y;
  // Asynchronous, so the host does not wait while the item handles the click.
  connection_.asyncCall(call);
}

void TestWatcher::read_item() {
  if (service_.isEmpty()) return;
  QDBusMessage get_all = QDBusMessage::createMethodCall(
      service_, path_, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
  get_all << QString(kItemInterface);
  // Blocks for up to 5000 ms; on an error reply or an empty one the previous report stays as it
  // was.
  const QDBusMessage reply = connection_.call(get_all, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  const auto properties = qdbus_cast<QVariantMap>(reply.arguments().first());

  QJsonObject report;
  report["service"] = service_;
  report["registrations"] = registrations_;
  // Counts only the reads that got the properties.
  report["reads"] = ++reads_;
  for (const char* name : {"Category", "Id", "Title", "Status", "IconName", "AttentionIconName"})
    report[name] = properties.value(name).toString();
  report["ItemIsMenu"] = properties.value("ItemIsMenu").toBool();
  report["Menu"] = properties.value("Menu").value<QDBusObjectPath>().path();
  report["ToolTipTitle"] = tool_tip_title(properties.value("ToolTip"));
  const QList<QImage> icon = pictures(properties.value("IconPixmap"));
  // Only the first picture is reported; with none, width and height come from a null image, 0
  // each.
  const QImage picture = icon.isEmpty() ? QImage() : icon.first();
  report["IconPixmapCount"] = int(icon.size());
  report["IconWidth"] = picture.width();
  report["IconHeight"] = picture.height();
  // A null picture writes no icon.png, so the last one written stays.
  if (!picture.isNull()) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    write_report("icon.png", png);
  }
  write_report("item.json", QJsonDocument(report).toJson());
}

void TestWatcher::item_gone(const QString& service) {
  std::fprintf(stderr, "gone: %s\n", qPrintable(service));
  // Other watched names are ignored; only the current item's disappearance clears it.
  if (service != service_) return;
  const QString item = service_ + path_;
  items_.removeAll(item);
  item_watcher_.removeWatchedService(service);
  service_.clear();
  emit StatusNotifierItemUnregistered(item);
  // Without item.json the test side reads no item.
  report_folder_.remove("item.json");
}

void TestWatcher::write_report(const QByteArray& name, const QByteArray& contents) {
  // QSaveFile writes to a temporary file and renames it on commit, so a reader sees either the old
  // report or the whole new one; a failed open leaves the old report.
  QSaveFile file(report_folder_.filePath(QString::fromUtf8(name)));
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(contents);
  file.commit();
}

}  // namespace quorbly::test_support
