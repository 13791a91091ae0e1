/*
 * Declares a QTextEdit subclass for multi-line text: set_editable maps onto read-only,
 * is_rich_text reports the accept-rich-text flag, and the field-editor flag is kept for callers to
 * read back.
 */
#pragma once

#include <QTextEdit>

#include <string>

#include "platform/ui/color.h"

namespace platform::ui {

// A multi-line text view, plain text unless rich text is allowed.
class TextView : public QTextEdit {
 public:
  explicit TextView(QWidget* parent = nullptr);

  std::string string() const;
  void set_string(const std::string& text);
  void set_rich_text(bool rich);
  bool is_rich_text() const { return acceptRichText(); }
  void set_field_editor(bool field_editor) { field_editor_ = field_editor; }
  bool is_field_editor() const { return field_editor_; }
  void set_editable(bool editable) { setReadOnly(!editable); }
  void set_text_color(const Color& color);
  void set_text_font(const QFont& font);

 private:
  bool field_editor_ = false;
};

}  // namespace platform::ui
