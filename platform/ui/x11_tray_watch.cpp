/*
 * Subscribes through XFixes to changes of owner of the screen's `_NET_SYSTEM_TRAY_S<n>` selection.
 * As a native event filter, it turns each matching X event into two queued calls of the callback:
 * one as soon as the loop is free, and one after kSettleTime. The constructor installs the filter
 * only when a display, the extension and version 1 or later are all present. Otherwise
 * notify_type_ stays -1, which is what is_watching() reads and what the destructor checks before
 * removing the filter.
 */
#include "platform/ui/x11_tray_watch.h"

#include <QGuiApplication>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

#include <chrono>
#include <string>

namespace platform::ui {

namespace {

// A tray that has just taken the selection docks its icons a little later.
constexpr std::chrono::milliseconds kSettleTime{500};

}  // namespace

X11TrayWatch::X11TrayWatch(std::function<void()> changed)
    : changed_(std::move(changed)), receiver_(std::make_unique<QObject>()) {
  auto* application =
      qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = application ? application->display() : nullptr;
  if (!display) return;
  int event_base = 0;
  int error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) return;
  int major = 5;
  int minor = 0;
  // The values passed in are the version this client asks for; the server replies with its own,
  // and selection events need at least version 1.
  if (!XFixesQueryVersion(display, &major, &minor) || major < 1) return;
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  XFixesSelectSelectionInput(
      display, DefaultRootWindow(display), XInternAtom(display, selection.c_str(), False),
      XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
          XFixesSelectionClientCloseNotifyMask);
  XFlush(display);
  notify_type_ = event_base + XFixesSelectionNotify;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

X11TrayWatch::~X11TrayWatch() {
  if (is_watching() && QCoreApplication::instance()) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
  }
}

bool X11TrayWatch::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
  if (event_type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // Masking with 0x7f clears the bit that marks events relayed with SendEvent, so those match as
  // well.
  if ((event->response_type & 0x7f) != notify_type_) return false;
  QTimer::singleShot(0, receiver_.get(), [this] { changed_(); });
  QTimer::singleShot(kSettleTime, receiver_.get(), [this] { changed_(); });
  return false;  // Qt's own tray tracking sees it too
}

}  // namespace platform::ui
