#pragma once

#include <QColor>
#include <QRect>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/pulse_audio_server.h"
#include "tests/support/xvfb_server.h"

class QApplication;
class QWidget;
class QTimer;

namespace quorbly::test_support {

// A desktop for the real application: a virtual X11 screen with the `trayer` tray host, a
// PulseAudio daemon with a tone on its microphone, the keychain in a private D-Bus session, and
// a small window that keeps moving so that recordings have something to show. The test process
// looks at the screen (screenshots, the clipboard) through its own Qt connection to the display
// and acts on it with xdotool, as a person would with mouse and keyboard.
class DesktopSession {
 public:
  // One visible window of the application.
  struct AppWindow {
    std::string id;
    QRect frame;
  };

  DesktopSession(int width, int height);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Empty when everything started; else what did not.
  const std::string& error() const { return error_; }
  const XvfbServer& xvfb() const { return *xvfb_; }
  const PulseAudioServer& pulse() const { return *pulse_; }
  // What a process on this desktop needs in its environment (display, sound, session bus).
  std::map<std::string, std::string> environment() const;

  // Lets the test process's Qt run (the moving window, the clipboard) while waiting in real time
  // for `done`, up to `timeout`.
  bool wait_for(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Real time passing with the moving window kept moving.
  void pass(std::chrono::milliseconds duration);

  // xdotool with the arguments; false when it failed.
  bool xdotool(std::vector<std::string> arguments);
  bool click_at(QPoint point);
  bool type(const std::string& text);
  bool key(const std::string& keys);

  // The application's visible windows (X11 class "quorbly").
  std::vector<AppWindow> app_windows();
  // A visible window of any program whose title holds `title` (the keyring's unlock prompt).
  std::optional<AppWindow> window_titled(const std::string& title);
  // Its tray icon, its popover (330 points wide) and any other window of it (an alert).
  std::optional<AppWindow> tray_icon();
  std::optional<AppWindow> popover();
  std::optional<AppWindow> alert();

  // The colour of one pixel of the screen.
  QColor pixel(QPoint point);
  // The clipboard's text as another application on the desktop reads it.
  std::string clipboard_text();
  // A PNG of the whole screen, saved into `folder`; answers its path.
  std::filesystem::path screenshot(const std::filesystem::path& folder, const std::string& name);

 private:
  std::string run_and_read(std::vector<std::string> arguments);
  std::vector<AppWindow> visible_windows(const std::string& option, const std::string& value);
  // Keeps Qt running while a short tool does its work; its exit status, -1 after 20 s.
  int wait_for_exit(ChildProcess& process);

  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<PulseAudioServer> pulse_;
  ChildProcess trayer_;
  std::filesystem::path scratch_;
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<QWidget> mover_;
  std::unique_ptr<QTimer> mover_timer_;
  std::string error_;
};

}  // namespace quorbly::test_support
