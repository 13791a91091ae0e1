/*
 * Edits a list of tokens with a line edit placed among them. A delegate, or the built-in default
 * one, turns typed text into objects, decides which of them are added, and gives each token's
 * display text and style. tokens_ holds the objects, edit_index_ is where the editor sits among
 * them and where new tokens go, and selected_ is the selected token or -1. Every change goes
 * through changed(), which lays out rects_ and the editor, repaints and calls the change callback.
 * Typing a tokenizing character splits the text into tokens, finished editing turns the rest into
 * one, and a key filter on the editor moves the selection across tokens.
 */
#include "platform/ui/token_field.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include "platform/ui/appearance.h"

namespace platform::ui {

namespace {

constexpr int kPadding = 3;
constexpr int kWheelNotchPixels = 40;  // how far a notch of the wheel moves the tokens
constexpr int kGap = 3;

// Trimming goes through QString, so a piece of blanks alone comes out empty and add_texts skips
// it.
std::string trimmed(const std::u32string& text) {
  return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()))
      .trimmed()
      .toStdString();
}

}  // namespace

std::any TokenFieldDelegate::represented_object(const std::string& editing_string) {
  return editing_string;
}

std::string TokenFieldDelegate::display_string(const std::any& object) {
  // Only std::string objects have a display string; an object of any other type shows as empty
  // text.
  if (auto* text = std::any_cast<std::string>(&object)) return *text;
  return {};
}

std::string TokenFieldDelegate::editing_string(const std::any& object) {
  return display_string(object);
}

TokenStyle TokenFieldDelegate::style(const std::any&) {
  return TokenStyle::rounded;
}

// The default accepts every proposed object wherever it goes; the int is the insertion index.
std::vector<std::any> TokenFieldDelegate::should_add_objects(std::vector<std::any> objects, int) {
  return objects;
}

TokenField::TokenField(QWidget* parent) : QWidget(parent), editor_(new QLineEdit(this)) {
  // The editor belongs to the field.
  setFont(Appearance::default_font());
  editor_->setFrame(false);
  QPalette palette = editor_->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  editor_->setPalette(palette);
  editor_->installEventFilter(this);
  setFocusProxy(editor_);
  setFocusPolicy(Qt::StrongFocus);
  QObject::connect(editor_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { text_edited(text); });
  QObject::connect(editor_, &QLineEdit::editingFinished, this, [this] { tokenize_pending(); });
}

TokenField::~TokenField() {
  delegate_ = nullptr;
  // The editor, when it has the keyboard, ends its editing as it goes with the field's children:
  // by then there is no field left to take the text.
  QObject::disconnect(editor_, nullptr, this, nullptr);
}

void TokenField::set_tokenizing_characters(const std::u32string& characters) {
  tokenizing_ = characters;
}

bool TokenField::is_tokenizing(char32_t c) const {
  return tokenizing_.find(c) != std::u32string::npos;
}

void TokenField::set_objects(std::vector<std::any> objects) {
  tokens_ = std::move(objects);
  // The editor goes after the last token, and a new list drops any selection.
  edit_index_ = number_of_tokens();
  selected_ = -1;
  changed();
}

std::string TokenField::display_string_at(int index) {
  if (index < 0 || index >= number_of_tokens()) return {};
  TokenFieldDelegate& d = delegate_ ? *delegate_ : default_delegate_;
  return d.display_string(tokens_[index]);
}

TokenStyle TokenField::style_at(int index) {
  if (index < 0 || index >= number_of_tokens()) return TokenStyle::plain_text;
  TokenFieldDelegate& d = delegate_ ? *delegate_ : default_delegate_;
  return d.style(tokens_[index]);
}

void TokenField::remove_token(int index) {
  if (index < 0 || index >= number_of_tokens()) return;
  tokens_.erase(tokens_.begin() + index);
  // Removing a token before the editor moves its slot back one, so it stays between the same
  // neighbours: with A B | C, removing A gives an edit_index_ of 1.
  if (edit_index_ > index) --edit_index_;
  selected_ = -1;
  changed();
}

void TokenField::edit_token(int index) {
  if (index < 0 || index >= number_of_tokens()) return;
  // Text still in the editor becomes tokens first, and the range is checked again after that.
  tokenize_pending();
  if (index >= number_of_tokens()) return;
  TokenFieldDelegate& d = delegate_ ? *delegate_ : default_delegate_;
  std::string text = d.editing_string(tokens_[index]);
  // The token leaves the list and its editing string goes into the editor at its place, so when
  // the edit ends, tokenize_pending inserts it back at the same index.
  tokens_.erase(tokens_.begin() + index);
  edit_index_ = index;
  selected_ = -1;
  editor_->setText(QString::fromStdString(text));
  editor_->setFocus();
  changed();
}

std::string TokenField::pending_text() const {
  return editor_->text().toStdString();
}

void TokenField::text_edited(const QString& text) {
  if (selected_ >= 0) select_token(-1);  // typing goes on at the editor
  std::u32string typed = text.toStdU32String();
  std::size_t last = std::u32string::npos;
  // Only the text up to the last tokenizing character is split.
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (is_tokenizing(typed[i])) last = i;
  }
  if (last == std::u32string::npos) return;
  std::vector<std::string> pieces;
  std::u32string piece;
  // With "," as the tokenizing character, "a, b,c" gives the pieces "a" and "b", and "c" stays in
  // the editor.
  for (std::size_t i = 0; i < last; ++i) {
    if (is_tokenizing(typed[i])) {
      pieces.push_back(trimmed(piece));
      piece.clear();
    } else {
      piece += typed[i];
    }
  }
  pieces.push_back(trimmed(piece));
  std::u32string rest = typed.substr(last + 1);
  // QLineEdit::setText does not emit textEdited, so this does not come back into text_edited.
  editor_->setText(QString::fromUcs4(rest.data(), static_cast<qsizetype>(rest.size())));
  add_texts(pieces);
}

void TokenField::tokenize_pending() {
  // Finished editing (Return, or focus leaving) turns the whole trimmed editor text into one
  // token; an empty editor adds nothing. Afterwards the editor moves to the end even if it sat
  // between tokens.
  std::string text = editor_->text().trimmed().toStdString();
  editor_->clear();
  add_texts({text});
  edit_index_ = number_of_tokens();
  layout_tokens();
}

void TokenField::add_texts(const std::vector<std::string>& texts) {
  TokenFieldDelegate& d = delegate_ ? *delegate_ : default_delegate_;
  std::vector<std::any> made;
  for (const std::string& text : texts) {
    if (!text.empty()) made.push_back(d.represented_object(text));
  }
  if (made.empty()) return;
  // The delegate may drop or change the objects; whatever it returns goes in at edit_index_, and
  // the editor moves past them.
  std::vector<std::any> accepted = d.should_add_objects(std::move(made), edit_index_);
  if (accepted.empty()) return;
  tokens_.insert(tokens_.begin() + edit_index_, accepted.begin(), accepted.end());
  edit_index_ += static_cast<int>(accepted.size());
  changed();
}

void TokenField::set_placeholder_string(const std::string& text) {
  editor_->setPlaceholderText(QString::fromStdString(text));
}

void TokenField::set_text_font(const QFont& font) {
  setFont(font);
  editor_->setFont(font);
  layout_tokens();
}

void TokenField::changed() {
  layout_tokens();
  update();
  changed_();
}

QRect TokenField::token_rect(int index) const {
  return index >= 0 && index < static_cast<int>(rects_.size()) ? rects_[index] : QRect();
}

void TokenField::layout_tokens() {
  QFontMetrics metrics(font());
  int line_height = metrics.height() + 4;
  int x = kPadding;
  // Only the first line can be centred; later lines step down from this y.
  int y = std::max(kPadding, (std::min(height(), line_height + 2 * kPadding) - line_height) / 2);
  int right = width() - kPadding;
  // A field one line high keeps its tokens on that line and scrolls them so that the selected
  // token, or else the editor, is seen.
  bool one_line = height() < 2 * line_height + kGap + 2 * kPadding;
  rects_.assign(tokens_.size(), QRect());
  // Wraps to a new line when an item does not fit and the line already holds something; in
  // one-line mode x just grows past right, and the excess becomes overflow_.
  auto place = [&](int w) {
    if (!one_line && x > kPadding && x + w > right) {
      x = kPadding;
      y += line_height + kGap;
    }
    QRect where(x, y, w, line_height);
    x += w + kGap;
    return where;
  };
  QRect editor_rect;
  for (int i = 0; i <= number_of_tokens(); ++i) {
    if (i == edit_index_) {
      // Room for what is typed, and at least the rest of the line.
      int typed = metrics.horizontalAdvance(editor_->text()) + 8;
      int editor_width = std::max({40, right - x, typed});
      // In multi-line mode, when less than the editor needs is left on the line, it takes a full
      // line width, which makes place wrap it.
      if (!one_line && x > kPadding && right - x < std::max(40, typed))
        editor_width = right - kPadding;
      editor_rect = place(std::min(editor_width, right - kPadding));
      x = editor_rect.right() + 1 + kGap;
    }
    if (i == number_of_tokens()) break;
    // The 12 pixels leave 6 on each side of the centred text for the token's ends.
    int w = metrics.horizontalAdvance(QString::fromStdString(display_string_at(i))) + 12;
    rects_[i] = place(std::min(w, right - kPadding));
  }
  if (one_line) {
    int last = editor_rect.right();
    for (const QRect& where : rects_)
      last = std::max(last, where.right());
    // overflow_ is how far the content runs past right and the most scroll_ can be: a last pixel
    // at 260 with right at 197 gives 64.
    overflow_ = std::max(0, last + 1 - right);
    const QRect& shown = selected_ >= 0 ? rects_[selected_] : editor_rect;
    // Scrolled as little as it takes to bring it in, so the line does not jump about.
    if (!keep_scroll_) {
      // This is skipped while the wheel scrolls, so the user's offset is not pulled back to the
      // editor; only the clamp applies then.
      if (shown.right() + 1 - scroll_ > right) scroll_ = shown.right() + 1 - right;
      if (shown.left() - scroll_ < kPadding) scroll_ = shown.left() - kPadding;
    }
    scroll_ = std::clamp(scroll_, 0, overflow_);
  } else {
    overflow_ = 0;
    scroll_ = 0;
  }
  for (QRect& where : rects_)
    where.translate(-scroll_, 0);
  editor_->setGeometry(editor_rect.translated(-scroll_, 0));
  editor_->setPlaceholderText(editor_->placeholderText());
  bool empty = tokens_.empty();
  QPalette palette = editor_->palette();
  // The placeholder shows only while there are no tokens; otherwise its text stays set but is
  // painted transparent.
  palette.setColor(QPalette::PlaceholderText, empty ? QColor(150, 150, 150) : Qt::transparent);
  editor_->setPalette(palette);
}

void TokenField::wheelEvent(QWheelEvent* event) {
  if (overflow_ == 0) {
    event->ignore();  // nothing to scroll here: the view around the field may scroll
    return;
  }
  // A notch (120) moves a good token's width; a touchpad gives pixels, which are used as they are.
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  int step = 0;
  if (!pixels.isNull()) {
    // A horizontal delta wins over a vertical one.
    step = pixels.x() != 0 ? pixels.x() : pixels.y();
  } else {
    // A notch of 120 moves 40 pixels, and half a notch (60) moves 20.
    step = (angle.x() != 0 ? angle.x() : angle.y()) * kWheelNotchPixels / 120;
  }
  event->accept();
  // Up or left shows the tokens before.
  scroll_ = std::clamp(scroll_ - step, 0, overflow_);
  keep_scroll_ = true;
  layout_tokens();
  keep_scroll_ = false;
  update();
}

void TokenField::select_token(int index) {
  selected_ = index >= 0 && index < number_of_tokens() ? index : -1;
  layout_tokens();
  update();
}

void TokenField::resizeEvent(QResizeEvent*) {
  layout_tokens();
}

int TokenField::token_at(const QPoint& point) const {
  for (int i = 0; i < static_cast<int>(rects_.size()); ++i) {
    if (rects_[i].contains(point)) return i;
  }
  return -1;
}

void TokenField::mousePressEvent(QMouseEvent* event) {
  editor_->setFocus();
  // A press outside every token selects nothing and leaves the caret in the editor.
  select_token(token_at(event->position().toPoint()));
}

void TokenField::mouseDoubleClickEvent(QMouseEvent* event) {
  int index = token_at(event->position().toPoint());
  if (index >= 0) edit_token(index);
}

void TokenField::keyPressEvent(QKeyEvent* event) {
  // Keys that reach the field itself also remove a selected token; the editor's keys go through
  // handle_key.
  if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && selected_ >= 0) {
    remove_token(selected_);
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TokenField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::KeyPress &&
      handle_key(*static_cast<QKeyEvent*>(event))) {
    // Returning true swallows the key, so the line edit never sees it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool TokenField::handle_key(const QKeyEvent& key) {
  // The tokens are reached from the editor's start, as the characters before a caret are.
  const bool at_start = editor_->cursorPosition() == 0 && !editor_->hasSelectedText();
  const bool selecting = selected_ >= 0;
  const bool plain = (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  switch (key.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      if (selecting) {
        remove_token(selected_);
        return true;
      }
      // Backspace in an empty editor removes the token just before it.
      if (key.key() == Qt::Key_Backspace && editor_->text().isEmpty() && edit_index_ > 0) {
        remove_token(edit_index_ - 1);
        return true;
      }
      return false;
    case Qt::Key_Left:
      // Left at the editor's start selects the token before the editor, and with a selection it
      // moves one token left, stopping at the first; keys with modifiers, such as Shift for
      // selecting text, stay with the editor.
      if (!plain || (!selecting && (!at_start || edit_index_ == 0))) return false;
      select_token(selecting ? std::max(0, selected_ - 1) : edit_index_ - 1);
      return true;
    case Qt::Key_Right:
      if (!plain || !selecting) return false;
      // Past the last token before the editor, the caret is back in the editor.
      select_token(selected_ + 1 == edit_index_ ? -1 : selected_ + 1);
      return true;
    case Qt::Key_Home:
      // Home selects the first token, from the editor's start or from a selection.
      if (!plain || (!selecting && !at_start) || tokens_.empty()) return false;
      select_token(0);
      return true;
    case Qt::Key_End:
      if (!plain || !selecting) return false;
      select_token(-1);
      // Leaves the tokens and puts the caret at the end of the editor's text without selecting.
      editor_->end(false);
      return true;
    default:
      return false;
  }
}

void TokenField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(QColor(0, 0, 0, 90));
  painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  painter.setFont(font());
  // Clipping inside the 1-pixel border keeps tokens scrolled past the edge from drawing over it.
  painter.setClipRect(rect().adjusted(1, 1, -1, -1));
  for (int i = 0; i < number_of_tokens(); ++i) {
    // The half-pixel inset keeps the antialiased 1-pixel outline on whole pixels.
    QRectF where = QRectF(rects_[i]).adjusted(0.5, 0.5, -0.5, -0.5);
    if (where.isEmpty()) continue;
    bool selected = i == selected_;
    if (style_at(i) == TokenStyle::rounded) {
      // A radius of half the height gives the token round ends.
      qreal radius = where.height() / 2.0;
      painter.setPen(selected ? QColor(40, 90, 200) : QColor(140, 170, 230));
      painter.setBrush(selected ? QColor(70, 120, 230) : QColor(222, 231, 250));
      painter.drawRoundedRect(where, radius, radius);
      painter.setPen(selected ? Qt::white : QColor(30, 30, 30));
    } else if (style_at(i) == TokenStyle::invalid) {
      painter.setPen(QColor(200, 40, 40));
      painter.setBrush(selected ? QColor(200, 40, 40) : QColor(253, 228, 228));
      painter.drawRoundedRect(where, 3, 3);
      painter.setPen(selected ? Qt::white : QColor(170, 20, 20));
    } else {
      if (selected) painter.fillRect(where, QColor(70, 120, 230));
      painter.setPen(selected ? Qt::white : QColor(30, 30, 30));
    }
    painter.drawText(where, Qt::AlignCenter | Qt::TextSingleLine,
                     QString::fromStdString(display_string_at(i)));
  }
}

}  // namespace platform::ui
