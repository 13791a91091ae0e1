#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <string>

#include "platform/ui/color.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/view_action.h"

namespace platform::ui {

// A text field as the stylesheets know it: by default an editable, bezeled field with a white
// background; with `bezeled`, `drawsBackground`, `editable` and `selectable` false it is a plain
// label. An editable or selectable single-line field is a line edit (which scrolls its text);
// anything else is drawn as a label (text from the top, wrapped at blanks, lines at "\n").
class TextField : public QWidget {
 public:
  explicit TextField(QWidget* parent = nullptr);

  std::string string_value() const;
  void set_string_value(const std::string& text);
  std::string placeholder_string() const;
  void set_placeholder_string(const std::string& text);

  bool is_editable() const { return editable_; }
  void set_editable(bool editable);
  bool is_selectable() const { return selectable_; }
  void set_selectable(bool selectable);
  bool is_bezeled() const { return bezeled_; }
  void set_bezeled(bool bezeled);
  bool draws_background() const { return draws_background_; }
  void set_draws_background(bool draws);
  void set_background_color(const Color& color);
  Color text_color() const { return text_color_; }
  void set_text_color(const Color& color);
  void set_text_font(const QFont& font);
  TextAlignment alignment() const { return alignment_; }
  void set_alignment(TextAlignment alignment);
  void set_enabled(bool enabled) { setEnabled(enabled); }

  // Return in the field (the field's action).
  void on_action(ViewAction action) { action_ = std::move(action); }
  // Every change of the text by the user.
  void on_text_changed(ViewAction changed) { changed_ = std::move(changed); }

  // True when the field shows a line edit (it can be typed or selected in).
  bool shows_line_edit() const { return edit_->isVisibleTo(this); }
  QLineEdit* line_edit() const { return edit_; }
  QLabel* label() const { return label_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  virtual bool always_line_edit() const { return false; }
  void refresh();

 private:
  void show_start_when_read_only();

  QLineEdit* edit_;
  QLabel* label_;
  std::string text_;
  bool editable_ = true;
  bool selectable_ = true;
  bool bezeled_ = true;
  bool draws_background_ = true;
  Color background_color_ = Color::white(1.0);
  Color text_color_ = Color::white(0.0);
  TextAlignment alignment_ = TextAlignment::natural;
  ViewAction action_;
  ViewAction changed_;
};

}  // namespace platform::ui
