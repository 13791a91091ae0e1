/*
 * A push button that either lets Qt draw it (bordered, with its image as the icon) or paints its
 * own title and image (borderless). Setters store their value and call refresh when the icon or
 * flatness may change, or just update when only painting changes. A click stores the new on/off
 * state before running the action.
 */
#include "platform/ui/button.h"

#include <QPainter>
#include <QStyleOptionButton>

#include "platform/ui/appearance.h"
#include "platform/ui/image_drawing.h"
#include "platform/ui/images.h"

namespace platform::ui {

Button::Button(QWidget* parent) : QPushButton(parent) {
  setFont(Appearance::default_font());
  setAutoDefault(false);
  // The lambda copies Qt's checked state first, so an action that reads state() sees the value
  // after the click.
  QObject::connect(this, &QPushButton::clicked, this, [this] {
    if (isCheckable()) state_ = isChecked();
    action_();
  });
  refresh();
}

std::string Button::title() const {
  return text().toStdString();
}

void Button::set_title(const std::string& title) {
  setText(QString::fromStdString(title));
  refresh();
}

void Button::set_image(const QPixmap& image) {
  image_ = image;
  image_name_.clear();
  // An image given to a button still at no_image would never show, so it moves to image_left; a
  // position already chosen is kept.
  if (image_position_ == ImagePosition::no_image && !image.isNull()) {
    image_position_ = ImagePosition::image_left;
  }
  refresh();
}

void Button::set_image_named(const std::string& name) {
  set_image(Images::named(name));
  // Set after set_image, which clears the name, so the name survives.
  image_name_ = name;
}

void Button::set_alternate_image_named(const std::string& name) {
  // Only the borderless paint path draws the alternate image, so no refresh is needed.
  alternate_image_ = Images::named(name);
  update();
}

void Button::set_bordered(bool bordered) {
  bordered_ = bordered;
  refresh();
}

void Button::set_bezel_style(BezelStyle style) {
  bezel_style_ = style;
  refresh();
}

void Button::set_button_type(ButtonType type) {
  button_type_ = type;
  // Only these three types are checkable; for the others set_state stores the state without Qt's
  // checked flag.
  bool keeps_state = type == ButtonType::push_on_push_off || type == ButtonType::toggle ||
                     type == ButtonType::on_off;
  setCheckable(keeps_state);
  refresh();
}

void Button::set_image_position(ImagePosition position) {
  image_position_ = position;
  refresh();
}

void Button::set_image_scaling(ImageScaling scaling) {
  scaling_ = scaling;
  update();
}

void Button::set_focus_ring_type(FocusRingType type) {
  setFocusPolicy(type == FocusRingType::none ? Qt::NoFocus : Qt::StrongFocus);
}

void Button::set_text_font(const QFont& font) {
  setFont(font);
  updateGeometry();
}

void Button::set_title_color(const QColor& color) {
  title_color_ = color;
  update();
}

void Button::set_state(bool on) {
  state_ = on;
  if (isCheckable()) setChecked(on);
  update();
}

void Button::set_highlighted(bool highlighted) {
  highlighted_ = highlighted;
  update();
}

void Button::perform_click() {
  if (isEnabled()) click();
}

void Button::refresh() {
  bool shows_image = image_position_ != ImagePosition::no_image && !image_.isNull();
  // Qt draws the icon only for bordered buttons; a borderless one paints its image in paintEvent
  // instead.
  setIcon(bordered_ && shows_image ? QIcon(image_) : QIcon());
  if (bordered_ && shows_image) setIconSize(image_.deviceIndependentSize().toSize());
  setFlat(!bordered_);
  update();
}

QSize Button::sizeHint() const {
  if (bordered_) return QPushButton::sizeHint();
  QSize text_size = fontMetrics().size(Qt::TextSingleLine, text());
  if (image_position_ == ImagePosition::image_only) {
    // An image-only button takes the image's logical size, at least 1x1 so the hint is never
    // empty.
    return image_.deviceIndependentSize().toSize().expandedTo(QSize(1, 1));
  }
  // The title gets 4 px of extra width and 2 px of extra height; for example, 60x14 text gives
  // 64x16.
  return text_size + QSize(4, 2);
}

void Button::paintEvent(QPaintEvent* event) {
  if (bordered_) {
    QPushButton::paintEvent(event);
    return;
  }
  QPainter painter(this);
  bool pressed = is_highlighted() ||
                 (isCheckable() && isChecked() && button_type_ == ButtonType::momentary_change);
  qreal opacity = isEnabled() ? 1.0 : 0.4;
  bool shows_image = image_position_ != ImagePosition::no_image && !image_.isNull();
  if (shows_image) {
    const QPixmap& picture = pressed && !alternate_image_.isNull() ? alternate_image_ : image_;
    // Without an alternate image the pressed look dims the normal one, so a disabled, pressed
    // button draws it at 0.4 × 0.6 = 0.24.
    qreal look = pressed && alternate_image_.isNull() ? 0.6 : 1.0;
    QRectF bounds = rect();
    if (image_position_ != ImagePosition::image_only && !text().isEmpty()) {
      // With a title beside it, the image is confined to its own width at the left edge.
      bounds.setWidth(image_.deviceIndependentSize().width());
    }
    ImageDrawing::draw(painter, picture, bounds, scaling_, opacity * look);
  }
  if (image_position_ != ImagePosition::image_only && !text().isEmpty()) {
    QColor color = title_color_.isValid() ? title_color_ : palette().color(QPalette::ButtonText);
    if (pressed) color = color.darker(160);
    painter.setOpacity(opacity);
    painter.setPen(color);
    painter.setFont(font());
    QRect text_rect = rect();
    // The title starts 4 px right of the image; a 16 px wide image puts its left edge at 20.
    if (shows_image) text_rect.setLeft(int(image_.deviceIndependentSize().width()) + 4);
    painter.drawText(text_rect, Qt::AlignCenter | Qt::TextSingleLine, text());
  }
}

}  // namespace platform::ui
