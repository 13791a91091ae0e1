#pragma once

#include <QColor>
#include <QFont>

#include <string>

#include "platform/ui/color.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/style_value.h"

namespace platform::ui {

// Colours, fonts and alignments of the stylesheets as Qt takes them. Fonts are found by the names
// the stylesheets use: "Helvetica" and "Helvetica Neue" (and the user font) are served by a
// metric-compatible sans-serif, "Helvetica Light" by a light sans-serif; sizes are pixels.
class Appearance {
 public:
  static QColor color(const Color& color);
  static Color from_qcolor(const QColor& color);
  static QFont font(const Font& wanted);
  static Qt::Alignment alignment(TextAlignment alignment);
  static TextAlignment from_alignment(Qt::Alignment alignment);
  // The font every control starts with (the user font of the system size).
  static QFont default_font();
};

}  // namespace platform::ui
