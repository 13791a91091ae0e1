/*
 * Wraps QTextEdit with std::string accessors, in plain text by default, with no frame, and with
 * Tab typed as text instead of moving focus; the colour setter goes through the palette and the
 * font setter also sets the document's default font.
 */
#include "platform/ui/text_view.h"

#include "platform/ui/appearance.h"

namespace platform::ui {

TextView::TextView(QWidget* parent) : QTextEdit(parent) {
  setFont(Appearance::default_font());
  setAcceptRichText(false);
  setFrameShape(QFrame::NoFrame);
  setTabChangesFocus(false);
}

std::string TextView::string() const {
  return toPlainText().toStdString();
}

void TextView::set_string(const std::string& text) {
  setPlainText(QString::fromStdString(text));
}

void TextView::set_rich_text(bool rich) {
  setAcceptRichText(rich);
}

void TextView::set_text_color(const Color& color) {
  QPalette p = palette();
  p.setColor(QPalette::Text, Appearance::color(color));
  setPalette(p);
}

void TextView::set_text_font(const QFont& font) {
  setFont(font);
  document()->setDefaultFont(font);
}

}  // namespace platform::ui
