#include "platform/ui/text_field.h"

#include <QPainter>
#include <QResizeEvent>

#include "platform/ui/appearance.h"

namespace platform::ui {

TextField::TextField(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), label_(new QLabel(this)) {
  // Both children belong to this field.
  setFont(Appearance::default_font());
  label_->setWordWrap(true);
  label_->setContentsMargins(2, 1, 2, 0);
  label_->setTextFormat(Qt::PlainText);
  // The label draws in its own colour wherever it lies: left to itself it would take the text
  // role of its surroundings (the button text inside a button).
  label_->setForegroundRole(QPalette::WindowText);
  QObject::connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    text_ = text.toStdString();
    changed_();
  });
  QObject::connect(edit_, &QLineEdit::returnPressed, this, [this] { action_(); });
  setFocusProxy(edit_);
  refresh();
}

std::string TextField::string_value() const {
  return text_;
}

void TextField::set_string_value(const std::string& text) {
  text_ = text;
  QString value = QString::fromStdString(text);
  if (edit_->text() != value) {
    edit_->setText(value);
    show_start_when_read_only();
  }
  label_->setText(value);
  refresh();
}

std::string TextField::placeholder_string() const {
  return edit_->placeholderText().toStdString();
}

void TextField::set_placeholder_string(const std::string& text) {
  edit_->setPlaceholderText(QString::fromStdString(text));
}

void TextField::set_editable(bool editable) {
  editable_ = editable;
  if (editable) selectable_ = true;  // an editable field is selectable too
  refresh();
  show_start_when_read_only();
}

void TextField::show_start_when_read_only() {
  // The line edit scrolls to where its cursor is, after a new text at the end: a field that is
  // only read shows the start of a text too long for it instead.
  if (!editable_ && !edit_->hasFocus()) edit_->setCursorPosition(0);
}

void TextField::set_selectable(bool selectable) {
  selectable_ = selectable;
  refresh();
}

void TextField::set_bezeled(bool bezeled) {
  bezeled_ = bezeled;
  refresh();
}

void TextField::set_draws_background(bool draws) {
  draws_background_ = draws;
  refresh();
}

void TextField::set_background_color(const Color& color) {
  background_color_ = color;
  refresh();
}

void TextField::set_text_color(const Color& color) {
  text_color_ = color;
  refresh();
}

void TextField::set_text_font(const QFont& font) {
  setFont(font);
  edit_->setFont(font);
  label_->setFont(font);
}

void TextField::set_alignment(TextAlignment alignment) {
  alignment_ = alignment;
  refresh();
}

void TextField::refresh() {
  bool single_line = text_.find('\n') == std::string::npos;
  bool use_edit = always_line_edit() || editable_ || (selectable_ && single_line);
  edit_->setVisible(use_edit);
  label_->setVisible(!use_edit);
  edit_->setReadOnly(!editable_);
  edit_->setFrame(bezeled_);
  label_->setTextInteractionFlags(selectable_ ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
  Qt::Alignment horizontal = Appearance::alignment(alignment_) & Qt::AlignHorizontal_Mask;
  edit_->setAlignment(horizontal | Qt::AlignVCenter);
  label_->setAlignment(horizontal | Qt::AlignTop);
  setFocusPolicy(use_edit ? Qt::StrongFocus : Qt::NoFocus);

  QColor text = Appearance::color(text_color_);
  QColor background = draws_background_ ? Appearance::color(background_color_) : Qt::transparent;
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Base, background);
  edit_->setPalette(palette);
  QPalette label_palette = label_->palette();
  label_palette.setColor(QPalette::WindowText, text);
  label_->setPalette(label_palette);
  update();
}

void TextField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  edit_->setGeometry(rect());
  label_->setGeometry(rect());
}

void TextField::paintEvent(QPaintEvent*) {
  // A label draws its own background and bezel; a line edit draws them itself.
  if (edit_->isVisibleTo(this)) return;
  QPainter painter(this);
  if (draws_background_) painter.fillRect(rect(), Appearance::color(background_color_));
  if (bezeled_) {
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

}  // namespace platform::ui
