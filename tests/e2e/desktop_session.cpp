/*
 * Builds a desktop for the end-to-end tests. The constructor checks the shared keychain session,
 * starts Xvfb, PulseAudio and trayer, points this process's Qt at the virtual display, and shows a
 * square that a timer keeps moving. Any step that fails stores a message in error_ and returns, so
 * later members stay unstarted. The helpers wait in real time while pumping Qt events, and they
 * run xdotool as child processes. They find the application's windows by parsing xdotool output,
 * telling the tray icon, popover and alert apart by size and position. The destructor stops the
 * QApplication before the X server it is connected to.
 */
#include "tests/e2e/desktop_session.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "tests/support/secret_service_session.h"

namespace quorbly::test_support {

DesktopSession::DesktopSession(int width, int height) : scratch_(make_temp_dir("e2e-desktop")) {
  // The keychain's bus first: nothing in this process may touch a session bus before it.
  auto& secrets = SecretServiceSession::shared();
  // Each early return leaves error_ set and everything after it unstarted; callers check error()
  // before using the session.
  if (!secrets.ok()) {
    error_ = "the keychain did not start: " + secrets.error();
    return;
  }
  xvfb_ = std::make_unique<XvfbServer>(width, height);
  if (!xvfb_->is_ready()) {
    error_ = "Xvfb did not start";
    return;
  }
  pulse_ = std::make_unique<PulseAudioServer>();
  if (!pulse_->is_ready()) {
    error_ = "PulseAudio did not start";
    return;
  }
  const std::string trayer = find_program("trayer");
  if (trayer.empty()) {
    error_ = "trayer is not installed";
    return;
  }
  // trayer gets the virtual display through its own environment; docked at the top with height 32,
  // its icons sit above y = 40, which tray_icon relies on.
  trayer_ = ChildProcess({trayer, "--edge", "top", "--align", "right", "--widthtype", "request",
                          "--height", "32", "--SetDockType", "true", "--expand", "true"},
                         {{"DISPLAY", xvfb_->display()}});

  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // These are static because QApplication keeps using argc and argv for its whole lifetime.
  static int argc = 1;
  static char name[] = "e2e-desktop";
  static char* argv[] = {name, nullptr};
  application_ = std::make_unique<QApplication>(argc, argv);

  // A square that keeps moving over the left of the screen (the tray and the popover are on the
  // right), repainting what a recording sees.
  mover_ =
      std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                             Qt::WindowDoesNotAcceptFocus);
  // With this attribute and the no-focus flag, showing the square never takes keyboard focus from
  // the windows under test.
  mover_->setAttribute(Qt::WA_ShowWithoutActivating);
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(220, 60, 40));
  mover_->setPalette(palette);
  mover_->setAutoFillBackground(true);
  mover_->resize(96, 96);
  mover_->move(40, 200);
  mover_->show();
  mover_timer_ = std::make_unique<QTimer>();
  // t is seconds of the steady clock. x = 40 + 140·(1+sin 1.7t) spans 40 to 320. For height 600, y
  // = 60 + 200·(1+cos 1.1t) spans 60 to 460, so the 96-pixel square stays on screen.
  QObject::connect(mover_timer_.get(), &QTimer::timeout, [this, height] {
    const double t = static_cast<double>(std::chrono::steady_clock::now().time_since_epoch() /
                                         std::chrono::milliseconds(1)) /
                     1000.0;
    mover_->move(40 + static_cast<int>(140 * (1 + std::sin(t * 1.7))),
                 60 + static_cast<int>((height / 2 - 100) * (1 + std::cos(t * 1.1))));
  });
  // The timer fires every 40 ms, about 25 moves a second.
  mover_timer_->start(40);
}

// The timer goes before the widget it moves, the QApplication before Xvfb, and trayer and
// PulseAudio before the display is torn down.
DesktopSession::~DesktopSession() {
  mover_timer_.reset();
  mover_.reset();
  application_.reset();  // before its display goes
  trayer_.stop();
  pulse_.reset();
  xvfb_.reset();
}

std::map<std::string, std::string> DesktopSession::environment() const {
  // Starts from the keychain session's variables (its bus) and adds the display and sound server.
  auto environment = SecretServiceSession::shared().environment();
  environment["DISPLAY"] = xvfb_->display();
  environment["QT_QPA_PLATFORM"] = "xcb";
  // An X11 desktop, also when the tests run from a Wayland session: the X11 grab records it.
  environment["XDG_SESSION_TYPE"] = "x11";
  environment["PULSE_SERVER"] = pulse_->server();
  return environment;
}

bool DesktopSession::wait_for(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Events are processed before done is checked, so even a zero timeout gives one pass.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void DesktopSession::pass(std::chrono::milliseconds duration) {
  // done is never true, so this runs the full duration; the false result is dropped.
  wait_for([] { return false; }, duration);
}

int DesktopSession::wait_for_exit(ChildProcess& process) {
  int code = -1;
  wait_for(
      [&] {
        // Polling with a 1 ms wait inside wait_for keeps Qt running; a blocking wait would freeze
        // the square and the clipboard.
        code = process.wait(std::chrono::milliseconds(1));
        return code != -1;
      },
      std::chrono::seconds(20));
  return code;
}

bool DesktopSession::xdotool(std::vector<std::string> arguments) {
  const std::string program = find_program("xdotool");
  if (program.empty()) return false;
  arguments.insert(arguments.begin(), program);
  ChildProcess process(arguments, {{"DISPLAY", xvfb_->display()}});
  // Returns false when xdotool is missing, exits non-zero, or has not exited within 20 s (-1).
  return wait_for_exit(process) == 0;
}

bool DesktopSession::click_at(QPoint point) {
  // --sync waits until the pointer has arrived before the click is sent.
  return xdotool(
      {"mousemove", "--sync", std::to_string(point.x()), std::to_string(point.y()), "click", "1"});
}

bool DesktopSession::type(const std::string& text) {
  return xdotool({"type", "--delay", "20", text});
}

bool DesktopSession::key(const std::string& keys) {
  return xdotool({"key", "--delay", "40", keys});
}

std::string DesktopSession::run_and_read(std::vector<std::string> arguments) {
  // The function-static counter gives every call in the process its own output file; removing it
  // before and after avoids reading stale text.
  static int count = 0;
  const auto output = scratch_ / ("output-" + std::to_string(count++));
  std::filesystem::remove(output);
  ChildProcess process(std::move(arguments), {{"DISPLAY", xvfb_->display()}}, output);
  wait_for_exit(process);
  std::string text = read_text_file(output);
  std::filesystem::remove(output);
  return text;
}

std::vector<DesktopSession::AppWindow> DesktopSession::visible_windows(const std::string& option,
                                                                       const std::string& value) {
  const std::string program = find_program("xdotool");
  std::vector<AppWindow> found;
  std::istringstream ids(run_and_read({program, "search", "--onlyvisible", option, value}));
  std::string id;
  // xdotool search prints window ids separated by whitespace.
  while (ids >> id) {
    std::map<std::string, int> values;
    std::istringstream shell(run_and_read({program, "getwindowgeometry", "--shell", id}));
    std::string line;
    while (std::getline(shell, line)) {
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      // Lines such as "X=40" become values["X"] = 40; lines without '=' are skipped.
      values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    }
    if (!values.contains("WIDTH")) continue;  // gone meanwhile
    found.push_back({id, QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"])});
  }
  return found;
}

std::vector<DesktopSession::AppWindow> DesktopSession::app_windows() {
  return visible_windows("--class", "quorbly");
}

std::optional<DesktopSession::AppWindow> DesktopSession::window_titled(const std::string& title) {
  auto found = visible_windows("--name", title);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<DesktopSession::AppWindow> DesktopSession::tray_icon() {
  for (const auto& window : app_windows()) {
    // The tray icon is a small window in trayer's strip: at most 64 wide with its top above 40.
    if (window.frame.width() <= 64 && window.frame.top() < 40) return window;
  }
  return std::nullopt;
}

std::optional<DesktopSession::AppWindow> DesktopSession::popover() {
  for (const auto& window : app_windows()) {
    // The popover is told apart only by its width of 330.
    if (window.frame.width() == 330) return window;
  }
  return std::nullopt;
}

std::optional<DesktopSession::AppWindow> DesktopSession::alert() {
  for (const auto& window : app_windows()) {
    const bool icon = window.frame.width() <= 64 && window.frame.top() < 40;
    // An alert is any window matching neither the icon nor the popover rule and wider than 100;
    // narrower windows are ignored.
    if (!icon && window.frame.width() != 330 && window.frame.width() > 100) return window;
  }
  return std::nullopt;
}

QColor DesktopSession::pixel(QPoint point) {
  const QImage image =
      QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage();
  return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

std::string DesktopSession::clipboard_text() {
  // Takes in pending display events first, so a clipboard change made by another client is seen
  // before reading.
  QCoreApplication::processEvents();
  return QGuiApplication::clipboard()->text().toStdString();
}

std::filesystem::path DesktopSession::screenshot(const std::filesystem::path& folder,
                                                 const std::string& name) {
  pass(std::chrono::milliseconds(300));  // painted for the picture
  const auto file = folder / (name + ".png");
  // Grabs the whole root window, the full screen of the virtual display.
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()));
  std::cout << "screenshot: " << file.string() << "\n";
  return file;
}

}  // namespace quorbly::test_support
