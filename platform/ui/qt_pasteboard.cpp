/*
 * Maps the pasteboard calls onto the application clipboard, writing and reading plain text only.
 */
#include "platform/ui/qt_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform::ui {

void QtPasteboard::clear_contents() {
  QGuiApplication::clipboard()->clear();
}

// Always reports success, as setting the clipboard gives no result back.
bool QtPasteboard::set_string(const std::string& text) {
  // Only the plain-text representation is offered.
  auto data = std::make_unique<QMimeData>();
  data->setText(QString::fromStdString(text));
  QGuiApplication::clipboard()->setMimeData(data.release());  // the clipboard takes ownership
  return true;
}

std::vector<std::string> QtPasteboard::items() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // An empty clipboard, or one without text, gives no items rather than one empty string.
  if (!data || !data->hasText()) return {};
  return {data->text().toStdString()};
}

}  // namespace platform::ui
