// Shows one alert on a real X screen for the on-screen alert test, which plays the person: it
// reads where the buttons are from the report file, clicks or types with xdotool, and reads the
// answer from the same file.
//
//   alert_on_screen_child <report file> [--unasked] <button title>...
//
// With --unasked a window with a text field has the keyboard first, and the alert arrives by
// itself while the person types there; the report then also tells what the field holds.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/alert_presenter.h"
#include "platform/core/qt_event_loop.h"
#include "platform/ui/qt_alert_presenter.h"

namespace {

// Writes the whole report at once, so the test never reads half of it.
void write_report(const std::string& path, const std::string& text) {
  std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(part, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <report file> <button title>...\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  platform::core::QtEventLoop loop;
  platform::ui::QtAlertPresenter presenter;
  const std::string report = argv[1];
  const bool unasked = argc > 2 && std::string(argv[2]) == "--unasked";
  std::vector<std::string> buttons(argv + (unasked ? 3 : 2), argv + argc);

  // The screen being typed into.
  QLineEdit field;
  if (unasked) {
    field.setGeometry(600, 600, 300, 30);
    field.show();
    field.activateWindow();
    field.setFocus();
    QTimer tick;  // wakes the wait below now and then
    tick.start(20);
    QElapsedTimer waited;
    waited.start();
    while (!field.isActiveWindow() && waited.elapsed() < 10000)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!field.isActiveWindow()) return 3;
  }

  // Once the alert is on screen and has the keyboard: where each button's centre is.
  std::string shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QMessageBox* box = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* up = qobject_cast<QMessageBox*>(window); up && up->isVisible()) box = up;
    }
    // An alert the person asked for has the keyboard once it is up; one that came by itself
    // never takes it.
    if (!box || !box->windowHandle() || !box->windowHandle()->isExposed() ||
        box->isActiveWindow() == unasked) {
      return;
    }
    poll.stop();
    for (QAbstractButton* button : box->buttons()) {
      QPoint centre = button->mapToGlobal(button->rect().center());
      shown += "button " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) + " " +
               button->text().toStdString() + "\n";
    }
    write_report(report, shown + "ready\n");
  });
  poll.start(10);

  platform::core::Alert alert{"Delete this video?", "It cannot be undone.",
                              platform::core::AlertStyle::warning, buttons};
  alert.takes_keyboard = !unasked;
  std::size_t answer = presenter.run_modal(alert);
  write_report(report, shown + "answer " + std::to_string(answer) + "\n" +
                           (unasked ? "typed " + field.text().toStdString() + "\n" : ""));
  return 0;
}
