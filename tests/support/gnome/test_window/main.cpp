// A window of one colour for the desktop tests: `quorbly-test-window RRGGBB TITLE [changing]`, on
// whatever platform QT_QPA_PLATFORM names (wayland, xcb). With "changing" its colour changes at
// every frame the compositor lets it draw, each picture unlike the one before, for measuring how
// many pictures a screen cast carries. It stays until it is ended.
#include <QApplication>
#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <string>

namespace {

class ColourWindow : public QWidget {
 public:
  ColourWindow(QColor colour, bool changing) : colour_(colour), changing_(changing) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (changing_) {
      // Greys at least 24 levels apart, so that two pictures in a row never look alike.
      ++frame_;
      const int level = 40 + (frame_ % 8) * 24;
      colour_ = QColor(level, level, level);
    }
    painter.fillRect(rect(), colour_);
    if (changing_) update();  // the next picture, when the compositor asks for one
  }

 private:
  QColor colour_;
  bool changing_;
  int frame_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  const bool changing = argc > 3 && std::string(argv[3]) == "changing";
  ColourWindow window(QColor(QString("#") + argv[1]), changing);
  window.setWindowTitle(QString::fromUtf8(argv[2]));
  window.resize(480, 320);
  window.show();
  return app.exec();
}
