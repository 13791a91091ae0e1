/*
 * Runs the status-notifier test host program as a child on the given bus and reads its reports
 * from files in `folder`. The constructor deletes any old ready file, starts the host with no
 * display, and waits up to 20 seconds for the host to write ready or exit. item() and icon() read
 * item.json and icon.png as the host last wrote them. activate() asks the host over the bus
 * through a dbus-send child.
 */
#include "tests/support/status_notifier/status_notifier_test_host.h"

#include <QJsonDocument>

#include <chrono>

namespace quorbly::test_support {

StatusNotifierTestHost::StatusNotifierTestHost(std::string bus_address,
                                               std::filesystem::path folder, bool with_host)
    : bus_address_(std::move(bus_address)), folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  // A ready file left from an earlier run would end the wait at once.
  std::filesystem::remove(folder_ / "ready");
  std::vector<std::string> argv{QUORBLY_STATUS_NOTIFIER_TEST_HOST, folder_.string()};
  if (!with_host) argv.push_back("--no-host");
  process_ = ChildProcess(argv, {{"DBUS_SESSION_BUS_ADDRESS", bus_address_}, {"DISPLAY", ""}},
                          folder_ / "host.log");
  if (!wait_until([&] { return std::filesystem::exists(folder_ / "ready") || !process_.running(); },
                  std::chrono::seconds(20)) ||
      !process_.running()) {
    error_ = "the status-notifier test host did not start: " + read_text_file(folder_ / "host.log");
  }
}

std::optional<QJsonObject> StatusNotifierTestHost::item() const {
  const std::string text = read_text_file(folder_ / "item.json");
  // No file, or an empty one, is reported as no item.
  if (text.empty()) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

QImage StatusNotifierTestHost::icon() const {
  return QImage(QString::fromStdString((folder_ / "icon.png").string()));
}

void StatusNotifierTestHost::activate(QPoint point) {
  ChildProcess send({find_program("dbus-send"), "--session", "--print-reply",
                     "--dest=org.kde.StatusNotifierWatcher", "/TestHost",
                     "com.quorbly.test.StatusNotifierHost.ActivateItem",
                     "int32:" + std::to_string(point.x()), "int32:" + std::to_string(point.y())},
                    {{"DBUS_SESSION_BUS_ADDRESS", bus_address_}}, folder_ / "dbus-send.log");
  // Blocks for up to 20 seconds, so the call has been answered before the test goes on.
  send.wait(std::chrono::seconds(20));
}

}  // namespace quorbly::test_support
