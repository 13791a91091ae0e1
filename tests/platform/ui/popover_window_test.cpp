#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/ui/popover_window.h"
#include "tests/support/ui/screen_harness.h"
#include "tests/support/ui/ui_test.h"

namespace platform::ui {
namespace {

// A screen of another size goes into the popup while it is open under a tray icon at the top
// right corner (the auto sign-in screen giving way to the bigger idle screen): the popup stays
// under the icon and on the screen, the same as it would be opened with the bigger screen.
struct ResizeCase {
  const char* name;
  std::function<void(PopoverWindow&, QWidget& bigger)> grow;
};

void PrintTo(const ResizeCase& c, std::ostream* out) {
  *out << c.name;
}

class PopoverWindowResizeTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(PopoverWindowResizeTest, StaysUnderItsIconAndOnTheScreen) {
  test_support::application();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect icon(area.right() - 23, area.top(), 24, 24);
  PopoverWindow window;
  auto small = std::make_unique<QWidget>();
  small->resize(200, 200);
  auto bigger = std::make_unique<QWidget>();
  bigger->resize(330, 450);
  window.set_content(small.get());
  window.show_relative_to(icon);
  ASSERT_TRUE(window.isVisible());
  ASSERT_EQ(window.geometry(), QRect(area.right() + 1 - 200, icon.bottom() + 1, 200, 200));

  GetParam().grow(window, *bigger);

  EXPECT_EQ(window.geometry(), QRect(area.right() + 1 - 330, icon.bottom() + 1, 330, 450));
  window.set_content(nullptr);
  window.hide();
}

INSTANTIATE_TEST_SUITE_P(Cases, PopoverWindowResizeTest,
                         ::testing::Values(ResizeCase{"new_content",
                                                      [](PopoverWindow& window, QWidget& bigger) {
                                                        window.set_content(&bigger);
                                                      }},
                                           ResizeCase{"resized_to_its_content",
                                                      [](PopoverWindow& window, QWidget& bigger) {
                                                        QWidget* old = window.content();
                                                        old->resize(bigger.size());
                                                        window.resize(bigger.size());
                                                      }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A white screen in the popup on a white desktop: its edge is a line darker than both, one pixel
// wide, over the screen's own border; clicks there still reach the screen.
TEST(PopoverWindowEdge, ALinePixelWideFramesTheScreenAndLetsClicksThrough) {
  test_support::application();
  PopoverWindow window;
  auto screen = std::make_unique<QWidget>();
  screen->setStyleSheet("background: white;");
  screen->setAttribute(Qt::WA_StyledBackground);
  screen->resize(120, 80);
  window.set_content(screen.get());
  window.show_relative_to(QRect(300, 0, 24, 24));
  test_support::ScreenHarness::settle();

  const QImage picture = window.grab().toImage();
  ASSERT_EQ(picture.size(), QSize(120, 80));
  for (QPoint edge :
       {QPoint(0, 40), QPoint(119, 40), QPoint(60, 0), QPoint(60, 79), QPoint(0, 0)}) {
    const QColor colour = picture.pixelColor(edge);
    EXPECT_LT(colour.lightness(), 200) << edge.x() << ", " << edge.y();
    EXPECT_GT(colour.lightness(), 100) << edge.x() << ", " << edge.y();
  }
  for (QPoint inside : {QPoint(1, 40), QPoint(118, 40), QPoint(60, 1), QPoint(60, 78)})
    EXPECT_EQ(picture.pixelColor(inside), QColor(Qt::white)) << inside.x() << ", " << inside.y();
  EXPECT_EQ(window.childAt(0, 40), screen.get());
  test_support::ScreenHarness::save_png(&window, "popover_edge_on_white");
  window.set_content(nullptr);
  window.hide();
}

}  // namespace
}  // namespace platform::ui
