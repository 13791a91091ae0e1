#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>
#include <memory>

namespace platform::ui {

// Tells when an X11 (XEmbed) system tray comes or goes. The X server reports every change of the
// owner of the screen's tray selection (XFixes), so nobody needs to look for the tray again and
// again. `changed` runs on the main loop after Qt has taken in the events that came with the
// change, and once more a moment later, when a tray that has just come has taken its place.
// Watches nothing outside an X11 session or without XFixes: is_watching() says so.
class X11TrayWatch final : public QAbstractNativeEventFilter {
 public:
  explicit X11TrayWatch(std::function<void()> changed);
  ~X11TrayWatch() override;
  X11TrayWatch(const X11TrayWatch&) = delete;
  X11TrayWatch& operator=(const X11TrayWatch&) = delete;

  bool is_watching() const { return notify_type_ >= 0; }

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  std::function<void()> changed_;
  int notify_type_ = -1;               // the XFixes selection event's response type
  std::unique_ptr<QObject> receiver_;  // ends the calls still queued when the watch goes
};

}  // namespace platform::ui
