#pragma once

#include <QPixmap>
#include <QPushButton>

#include <string>

#include "platform/ui/style_constants.h"
#include "platform/ui/view_action.h"

namespace platform::ui {

// A button: a push button with a bezel (rounded or square), or, with `bordered` false, a title
// or an image drawn alone (inline links and image-only buttons). Pressing it runs its action.
class Button : public QPushButton {
 public:
  explicit Button(QWidget* parent = nullptr);

  std::string title() const;
  void set_title(const std::string& title);
  void set_image(const QPixmap& image);
  void set_image_named(const std::string& name);
  const QPixmap& image() const { return image_; }
  const std::string& image_name() const { return image_name_; }
  void set_alternate_image_named(const std::string& name);
  bool is_bordered() const { return bordered_; }
  void set_bordered(bool bordered);
  void set_bezel_style(BezelStyle style);
  BezelStyle bezel_style() const { return bezel_style_; }
  void set_button_type(ButtonType type);
  void set_image_position(ImagePosition position);
  ImagePosition image_position() const { return image_position_; }
  void set_image_scaling(ImageScaling scaling);
  void set_allows_mixed_state(bool allows) { allows_mixed_state_ = allows; }
  void set_focus_ring_type(FocusRingType type);
  void set_text_font(const QFont& font);
  void set_title_color(const QColor& color);
  // On or off (for buttons that keep a state) and the pressed look.
  void set_state(bool on);
  bool state() const { return state_; }
  void set_highlighted(bool highlighted);
  bool is_highlighted() const { return highlighted_ || isDown(); }

  void on_action(ViewAction action) { action_ = std::move(action); }
  // Runs the action as a click would.
  void perform_click();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void refresh();

 private:
  QPixmap image_;
  QPixmap alternate_image_;
  std::string image_name_;
  bool bordered_ = true;
  BezelStyle bezel_style_ = BezelStyle::rounded;
  ButtonType button_type_ = ButtonType::momentary_light;
  ImagePosition image_position_ = ImagePosition::no_image;
  ImageScaling scaling_ = ImageScaling::proportionally_down;
  bool allows_mixed_state_ = false;
  bool state_ = false;
  bool highlighted_ = false;
  QColor title_color_;
  ViewAction action_;
};

}  // namespace platform::ui
