#include "platform/ui/qt_alert_presenter.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "platform/core/event_loop.h"
#include "platform/ui/appearance.h"
#include "platform/ui/popovers_aside.h"

namespace platform::ui {

namespace {

QMessageBox::Icon icon_for(core::AlertStyle style) {
  switch (style) {
    case core::AlertStyle::informational:
      return QMessageBox::Information;
    case core::AlertStyle::warning:
      return QMessageBox::Warning;
    case core::AlertStyle::critical:
      return QMessageBox::Critical;
  }
  return QMessageBox::Warning;
}

// The popover's font, and room enough that a sentence or two reads as lines, not as a column.
void fit_to_text(QMessageBox& box) {
  const QFont font = Appearance::default_font();
  box.setFont(font);
  for (QLabel* label : box.findChildren<QLabel*>()) {
    if (label->pixmap().isNull()) {
      label->setFont(font);
      label->setMinimumWidth(QtAlertPresenter::kMinimumTextWidth);
    }
  }
}

}  // namespace

std::size_t QtAlertPresenter::run_modal(const core::Alert& alert) {
  QMessageBox box;
  // Texts are shown as they are: never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setIcon(icon_for(alert.style));
  box.setText(QString::fromStdString(alert.message));
  QString informative = QString::fromStdString(alert.informative_text);
  box.setInformativeText(informative);
  // The box's text format covers only the message; the informative text (often an error text
  // from elsewhere) would be read as markup when it looks like some.
  for (QLabel* label : box.findChildren<QLabel*>()) {
    if (!informative.isEmpty() && label->text() == informative) label->setTextFormat(Qt::PlainText);
  }
  box.setWindowFlag(Qt::WindowStaysOnTopHint);

  std::vector<QAbstractButton*> buttons;
  if (alert.buttons.empty()) {
    buttons.push_back(box.addButton(QMessageBox::Ok));
  } else {
    for (const std::string& title : alert.buttons) {
      // The first button answers Return; the others are plain choices in their order.
      auto role = buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
      buttons.push_back(box.addButton(QString::fromStdString(title), role));
    }
  }
  box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
  if (buttons.size() > 1) box.setEscapeButton(buttons.back());
  fit_to_text(box);

  if (alert.takes_keyboard) {
    const PopoversAside aside;
    auto& loop = core::EventLoop::main();
    loop.begin_modal();
    box.exec();
    loop.end_modal();
  } else {
    // Not activated and blocking no window: keys typed into a screen stay there, and the
    // application goes on (its timers too) until the person turns to the alert.
    box.setWindowModality(Qt::NonModal);
    box.setAttribute(Qt::WA_ShowWithoutActivating);
    QEventLoop answered;
    QObject::connect(&box, &QMessageBox::finished, &answered, &QEventLoop::quit);
    box.show();
    answered.exec();
  }

  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (box.clickedButton() == buttons[i]) return i;
  }
  // Closed without a button (the window manager's close): the last choice, as Escape would be.
  return buttons.size() - 1;
}

}  // namespace platform::ui
