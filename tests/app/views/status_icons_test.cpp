#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/ui/images.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::ui::Images;
using platform::ui::test_support::UiTest;

// Panels the tray icon sits on: most Linux panels are dark, some light.
struct Panel {
  const char* name;
  QColor colour;
};
const Panel kPanels[] = {{"dark", QColor(0x20, 0x21, 0x24)}, {"light", QColor(0xED, 0xED, 0xED)}};

double channel(double value) {
  value /= 255.0;
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The contrast ratio of two colours, from 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
  double la = luminance(a);
  double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The icon drawn over a panel colour at an opacity, as the status item draws it.
QImage render(const QPixmap& icon, const QColor& panel, double opacity) {
  QImage image(icon.size(), QImage::Format_RGB32);
  image.fill(panel);
  QPainter painter(&image);
  painter.setOpacity(opacity);
  painter.drawPixmap(0, 0, icon);
  return image;
}

int pixels_standing_out(const QImage& image, const QColor& panel, double ratio) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      count += contrast(image.pixelColor(x, y), panel) >= ratio;
  }
  return count;
}

class StatusIconsTest : public UiTest, public ::testing::WithParamInterface<const char*> {};

// Both icons stay legible on dark and light panels, also dimmed to 40 % while offline: enough of
// the picture stands out from the panel for its shape to read.
TEST_P(StatusIconsTest, IconStandsOutOnDarkAndLightPanels) {
  QPixmap icon = Images::named(GetParam());
  ASSERT_FALSE(icon.isNull());
  std::filesystem::path folder = std::filesystem::path(QUORBLY_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  for (const Panel& panel : kPanels) {
    for (double opacity : {1.0, 0.4}) {
      QImage image = render(icon, panel.colour, opacity);
      std::string name = std::string(GetParam()) + "_on_" + panel.name + "_" +
                         std::to_string(static_cast<int>(opacity * 100));
      // Eight times larger, so a person can look at it.
      QImage large = image.scaled(image.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
      std::string png = (folder / (name + ".png")).string();
      large.save(QString::fromStdString(png), "PNG");
      std::cout << "screenshot: " << png << "\n";

      SCOPED_TRACE(name);
      double required = opacity == 1.0 ? 3.0 : 2.0;
      EXPECT_GE(pixels_standing_out(image, panel.colour, required), 60);
    }
  }
}

// While recording, the icon must be told from the resting one at a glance, also on a dark panel:
// a good part of it looks clearly different, not only a small dot.
TEST_F(UiTest, TheRecordingIconSetsItselfApartFromTheRestingOne) {
  const QPixmap resting = Images::named("menu_icon");
  const QPixmap recording = Images::named("menu_icon_recording");
  ASSERT_EQ(resting.size(), recording.size());
  for (const Panel& panel : kPanels) {
    SCOPED_TRACE(panel.name);
    const QImage a = render(resting, panel.colour, 1.0);
    const QImage b = render(recording, panel.colour, 1.0);
    int different = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x)
        different += contrast(a.pixelColor(x, y), b.pixelColor(x, y)) >= 3.0;
    }
    EXPECT_GE(different, a.width() * a.height() / 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Icons, StatusIconsTest,
                         ::testing::Values("menu_icon", "menu_icon_recording"));

}  // namespace
}  // namespace quorbly
