#pragma once

#include <QLineEdit>
#include <QWidget>

#include <any>
#include <string>
#include <vector>

#include "platform/ui/view_action.h"

namespace platform::ui {

// `invalid`: plain text marked in red, for a token the field keeps but cannot use.
enum class TokenStyle { rounded, plain_text, invalid };

// Decides what the typed texts of a token field become. The defaults keep each text as it is.
class TokenFieldDelegate {
 public:
  virtual ~TokenFieldDelegate() = default;
  // The object a token stands for, made from the text typed for it.
  virtual std::any represented_object(const std::string& editing_string);
  virtual std::string display_string(const std::any& object);
  // The text given back when the token is edited.
  virtual std::string editing_string(const std::any& object);
  virtual TokenStyle style(const std::any& object);
  // Which of the new tokens (in order) are added at `index`; the others are dropped.
  virtual std::vector<std::any> should_add_objects(std::vector<std::any> objects, int index);
};

// A field of tokens with typing in between. Text typed is turned into tokens when a tokenizing
// character is typed (a comma by default; Return when "\n" is one), and when editing ends
// (Return or leaving the field). Tokens wrap onto further lines when the field is high enough for
// two; a one-line field keeps them on its line, scrolled so that the selected token, or else the
// editor, stays in sight. A click selects a token; from the editor's start Left selects the token
// before it and Home the first one, Left and Right then move through the tokens, and Right past
// the last one or End goes back to the editor; Backspace or Delete removes the selected token.
// The mouse wheel scrolls a one-line field's tokens along its line.
// A double click on a token gives its editing text back for editing in its place; Backspace in an
// empty editor removes the token before it.
class TokenField : public QWidget {
 public:
  explicit TokenField(QWidget* parent = nullptr);
  ~TokenField() override;

  // Not owned; pass nullptr before the delegate goes away.
  void set_delegate(TokenFieldDelegate* delegate) { delegate_ = delegate; }
  TokenFieldDelegate* delegate() const { return delegate_; }
  void set_tokenizing_characters(const std::u32string& characters);
  const std::u32string& tokenizing_characters() const { return tokenizing_; }

  const std::vector<std::any>& objects() const { return tokens_; }
  void set_objects(std::vector<std::any> objects);
  int number_of_tokens() const { return static_cast<int>(tokens_.size()); }
  std::string display_string_at(int index);
  TokenStyle style_at(int index);
  void remove_token(int index);
  // Puts the token's editing text into the editor in the token's place.
  void edit_token(int index);
  // Text typed and not yet a token.
  std::string pending_text() const;
  // Turns the pending text into tokens now.
  void tokenize_pending();

  void set_placeholder_string(const std::string& text);
  void set_text_font(const QFont& font);
  QLineEdit* editor() const { return editor_; }
  // Where a token is drawn, in the field's coordinates (empty when out of sight).
  QRect token_rect(int index) const;
  int selected_token() const { return selected_; }
  // Selects a token and scrolls it into sight; -1 selects none and shows the editor.
  void select_token(int index);

  // After every change of the tokens.
  void on_change(ViewAction changed) { changed_ = std::move(changed); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void text_edited(const QString& text);
  void add_texts(const std::vector<std::string>& texts);
  void layout_tokens();
  // Moves through or removes tokens for a key pressed in the editor; false leaves it to it.
  bool handle_key(const QKeyEvent& key);
  int token_at(const QPoint& point) const;
  bool is_tokenizing(char32_t c) const;
  void changed();

  TokenFieldDelegate default_delegate_;
  TokenFieldDelegate* delegate_ = nullptr;
  std::u32string tokenizing_ = U",";
  std::vector<std::any> tokens_;
  std::vector<QRect> rects_;
  int edit_index_ = 0;  // where the editor stands among the tokens
  int selected_ = -1;
  int scroll_ = 0;    // how far a one-line field's tokens are moved left to show what is selected
  int overflow_ = 0;  // how far they can be moved: what a one-line field cannot show at once
  bool keep_scroll_ = false;  // the wheel moved them: the next layout leaves them there
  QLineEdit* editor_;
  ViewAction changed_;
};

}  // namespace platform::ui
