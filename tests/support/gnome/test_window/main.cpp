// A window of one colour for the desktop tests: `quorbly-test-window RRGGBB TITLE`, on whatever
// platform QT_QPA_PLATFORM names (wayland, xcb). It stays until it is ended.
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  QWidget window;
  window.setWindowTitle(QString::fromUtf8(argv[2]));
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(QString("#") + argv[1]));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  window.resize(480, 320);
  window.show();
  return app.exec();
}
