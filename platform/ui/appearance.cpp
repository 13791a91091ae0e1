/*
 * Converts the program's colour, font and alignment values to Qt's and back. Colours keep their
 * floating-point channels. Fonts are mapped onto installed families with fallbacks. Alignments
 * become horizontal Qt flags, always combined with vertical centring.
 */
#include "platform/ui/appearance.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

const QString kSans = QStringLiteral("Liberation Sans");
const QString kLightSans = QStringLiteral("Roboto");
const QString kFallback = QStringLiteral("DejaVu Sans");

bool is_light(const std::string& name) {
  return name == "Helvetica Light" || name == "HelveticaNeue-Light" ||
         name == "Helvetica Neue Light" || name == "Helvetica-Light";
}

bool is_helvetica(const std::string& name) {
  return name == "Helvetica" || name == "Helvetica Neue" || name == "HelveticaNeue" ||
         name == "Arial" || name == "Lucida Grande";
}

}  // namespace

QColor Appearance::color(const Color& c) {
  return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha);
}

Color Appearance::from_qcolor(const QColor& c) {
  return Color{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

QFont Appearance::font(const Font& wanted) {
  QFont font;
  // User fonts and Helvetica-like names go to the sans family, and light variants go to Roboto at
  // light weight. Any other name is tried first, with the sans and DejaVu families behind it for
  // absent fonts or missing glyphs.
  if (wanted.is_user_font() || is_helvetica(wanted.name)) {
    font.setFamilies({kSans, kFallback});
  } else if (is_light(wanted.name)) {
    font.setFamilies({kLightSans, kSans, kFallback});
    font.setWeight(QFont::Light);
  } else {
    font.setFamilies({QString::fromStdString(wanted.name), kSans, kFallback});
  }
  // The size is rounded to whole pixels, with a floor of one: 12.5 becomes 13 and 0.3 becomes 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(wanted.size))));
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}

QFont Appearance::default_font() {
  return font(Font::user(13.0));
}

Qt::Alignment Appearance::alignment(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::center:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextAlignment::right:
      return Qt::AlignRight | Qt::AlignVCenter;
    case TextAlignment::justified:
      return Qt::AlignJustify | Qt::AlignVCenter;
    case TextAlignment::left:
    // Natural alignment has no Qt counterpart here, so it is laid out left-aligned.
    case TextAlignment::natural:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

TextAlignment Appearance::from_alignment(Qt::Alignment alignment) {
  // The vertical flags are ignored; because natural maps to left, turning it into Qt flags and
  // back gives left.
  if (alignment & Qt::AlignHCenter) return TextAlignment::center;
  if (alignment & Qt::AlignRight) return TextAlignment::right;
  if (alignment & Qt::AlignJustify) return TextAlignment::justified;
  return TextAlignment::left;
}

}  // namespace platform::ui
