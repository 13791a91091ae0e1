/*
 * Renders GradientView off screen with grab and checks pixels. With no colours it paints plain
 * white, and with two colours it blends from the starting colour to the ending colour along the
 * angle. A border appears only once both its colour and its width are set. The last test builds
 * the view from a stylesheet through a ViewController, to show that the style keys reach the
 * view's properties and its frame.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "app/views/gradient_view.h"
#include "platform/ui/appearance.h"
#include "platform/ui/stylesheet.h"
#include "platform/ui/view_builder.h"
#include "platform/ui/view_controller.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::ui::Color;
using platform::ui::test_support::UiTest;

// Colours in a grab may differ by rounding only.
void expect_near(const QColor& actual, const QColor& expected, int tolerance = 3) {
  EXPECT_NEAR(actual.red(), expected.red(), tolerance) << "red";
  EXPECT_NEAR(actual.green(), expected.green(), tolerance) << "green";
  EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << "blue";
}

// QWidget::grab renders the widget without showing it, so these tests need no window on screen.
QImage picture_of(GradientView& view) {
  return view.grab().toImage();
}

class GradientViewTest : public UiTest {};

TEST_F(GradientViewTest, WithNoKeysItPaintsWhiteAndNoBorder) {
  GradientView view;
  view.resize(40, 30);
  QImage picture = picture_of(view);
  expect_near(picture.pixelColor(0, 0), Qt::white);
  expect_near(picture.pixelColor(20, 15), Qt::white);
  expect_near(picture.pixelColor(39, 29), Qt::white);
}

TEST_F(GradientViewTest, DefaultAngleRunsFromTheStartingColourAtTheTopToTheEndingColour) {
  GradientView view;
  view.resize(60, 101);
  view.set_starting_color(Color::rgb(1, 0, 0));
  view.set_ending_color(Color::rgb(0, 0, 1));
  QImage picture = picture_of(view);
  // With 101 rows, row 0 and row 100 are the two ends and row 50 is the middle. Red falls from
  // near 255 to near 2 while blue rises, and both meet near 128; the end rows read slightly short
  // of full, hence 253 and a tolerance of 4.
  expect_near(picture.pixelColor(30, 0), QColor(253, 0, 2), 4);
  expect_near(picture.pixelColor(30, 100), QColor(2, 0, 253), 4);
  expect_near(picture.pixelColor(30, 50), QColor(128, 0, 128), 4);
  // Along a row the colour does not change.
  EXPECT_EQ(picture.pixelColor(0, 25), picture.pixelColor(59, 25));
}

TEST_F(GradientViewTest, AngleZeroRunsFromLeftToRight) {
  GradientView view;
  view.resize(101, 20);
  view.set_starting_color(Color::rgb(1, 0, 0));
  view.set_ending_color(Color::rgb(0, 1, 0));
  // At angle 0 the colour changes along x only, so column 50 reads the same in its top and bottom
  // rows.
  view.set_angle(0);
  QImage picture = picture_of(view);
  EXPECT_GT(picture.pixelColor(0, 10).red(), 245);
  EXPECT_GT(picture.pixelColor(100, 10).green(), 245);
  EXPECT_EQ(picture.pixelColor(50, 0), picture.pixelColor(50, 19));
}

TEST_F(GradientViewTest, OnlyAnEndingColourStartsFromTheDefaultWhite) {
  GradientView view;
  view.resize(20, 101);
  // Only the ending colour is set, yet the top row still reads near white, so an unset starting
  // colour falls back to white.
  view.set_ending_color(Color::rgb(0, 0, 0));
  QImage picture = picture_of(view);
  EXPECT_GT(picture.pixelColor(10, 0).red(), 245);
  EXPECT_LT(picture.pixelColor(10, 100).red(), 10);
}

TEST_F(GradientViewTest, BorderNeedsBothColourAndWidth) {
  GradientView view;
  view.resize(30, 30);
  // White at 0.98 is about 0.98 × 255 ≈ 250 per channel, a fill close enough to white that a stray
  // blue border would stand out against it.
  view.set_starting_color(Color::white(0.98));
  view.set_border_color(Color::rgb(0, 0, 1));
  expect_near(picture_of(view).pixelColor(0, 15), QColor(250, 250, 250));  // colour alone
  view.set_border_color(std::nullopt);
  view.set_border_width(2.0);
  expect_near(picture_of(view).pixelColor(0, 15), QColor(250, 250, 250));  // width alone
  view.set_border_color(Color::rgb(0, 0, 1));
  QImage picture = picture_of(view);
  expect_near(picture.pixelColor(0, 15), Qt::blue);  // the inner half of the line
  expect_near(picture.pixelColor(29, 15), Qt::blue);
  expect_near(picture.pixelColor(15, 15), QColor(250, 250, 250));
}

TEST_F(GradientViewTest, StyleKeysSetItsColours) {
  platform::ui::Stylesheet::define("t_gradient", [](platform::ui::Stylesheet& s) {
    s.style("root", {{"frame", platform::ui::Frame{{0, 0}, {100, 100}}}});
    // The band's x is 100 - 45 = 55. Its y is 100 - 20 = 80, yet the expected Qt top is 0, which
    // shows this y counts up from the bottom of the 100-high root.
    s.style("band", {{"frame", platform::ui::Frame{{"100%-45", "100%-20"}, {45, 20}}},
                     {"starting_color", Color::hsb(0, 0, 0, 0.09)},
                     {"ending_color", Color::hsb(0, 0, 0, 0.15)},
                     {"angle", 270},
                     {"border_color", Color::hsb(0, 0, 0.82, 1.0)},
                     {"border_width", 1.0}});
  });
  class Screen : public platform::ui::ViewController {
   public:
    Screen() : ViewController("t_gradient") {}
    GradientView* band = nullptr;

   protected:
    // layout runs on the first view() call and picks the band out of the built tree by its style
    // name.
    void layout() override { band = platform::ui::ViewBuilder::subview<GradientView>("band"); }
  } screen;
  screen.view();
  EXPECT_EQ(screen.band->starting_color(), Color::hsb(0, 0, 0, 0.09));
  EXPECT_EQ(screen.band->ending_color(), Color::hsb(0, 0, 0, 0.15));
  EXPECT_EQ(screen.band->border_width(), 1.0);
  EXPECT_EQ(screen.band->geometry(), QRect(55, 0, 45, 20));
  // No key of the band's style may be reported as unknown, so GradientView accepts every one of
  // them.
  EXPECT_FALSE(logged("unknown key"));
}

}  // namespace
}  // namespace quorbly
