#include "platform/ui/qt_alert_presenter.h"

#include <QMessageBox>

#include "platform/core/event_loop.h"

namespace platform::ui {

void QtAlertPresenter::show_alert(const std::string& message, const std::string& informative_text) {
  QMessageBox box;
  // Texts are shown as they are: never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(message));
  box.setInformativeText(QString::fromStdString(informative_text));
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  auto& loop = core::EventLoop::main();
  loop.begin_modal();
  box.exec();
  loop.end_modal();
}

}  // namespace platform::ui
