#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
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

// A closed popover holds no focus (a text field with the focus blinks its cursor, waking the
// process every half second); the field the user left has it again when the popover opens.
TEST(PopoverWindowFocus, AClosedPopoverLetsGoOfTheFocusAndTakesItBackWhenShown) {
  test_support::application();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  PopoverWindow window;
  QWidget content;
  content.resize(200, 200);
  auto* first = new QLineEdit(&content);
  auto* second = new QLineEdit(&content);
  window.set_content(&content);
  window.show_relative_to(QRect(area.right() - 23, area.top(), 24, 24));
  second->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(window.focusWidget(), second);
  window.hide();
  EXPECT_EQ(window.focusWidget(), nullptr);
  EXPECT_FALSE(second->hasFocus());
  window.show_relative_to(QRect(area.right() - 23, area.top(), 24, 24));
  EXPECT_EQ(window.focusWidget(), second);
  // A screen that chose its field while the popover was closed keeps its choice.
  window.hide();
  first->setFocus(Qt::OtherFocusReason);
  window.show_relative_to(QRect(area.right() - 23, area.top(), 24, 24));
  EXPECT_EQ(window.focusWidget(), first);
  window.set_content(nullptr);
  window.hide();
}

// Where the popover takes its anchor's panel to end: from the work area where it leaves the panel
// out, else as far beyond the anchor's middle as the screen's edge lies before it.
TEST(PopoverWindowPanel, TheAnchorIsWidenedOverItsPanelWhereTheWorkAreaSaysNothing) {
  const QRect screen(0, 0, 1024, 768);
  struct Case {
    const char* what;
    QRect anchor;
    QRect area;
    QRect widened;
  };
  const Case cases[] = {
      // A host's click at y = 16 on a 30-pixel bar at the top (waybar): under the bar.
      {"click on a top bar", QRect(700, 16, 1, 1), screen, QRect(700, 16, 1, 17)},
      {"click on a bottom bar", QRect(300, 752, 1, 1), screen, QRect(300, 737, 1, 16)},
      // An icon that fills its panel's thickness keeps its own rectangle.
      {"icon as thick as its panel", QRect(900, 0, 24, 24), screen, QRect(900, 0, 24, 24)},
      {"icon centred on a thicker panel", QRect(900, 4, 24, 24), screen, QRect(900, 4, 24, 27)},
      // The work area knows the panel: the popover is kept to it instead.
      {"top panel known", QRect(700, 16, 1, 1), QRect(0, 32, 1024, 736), QRect(700, 16, 1, 1)},
      {"bottom panel known", QRect(300, 752, 1, 1), QRect(0, 0, 1024, 736), QRect(300, 752, 1, 1)},
      // Far from an edge (a window of its own in the middle): as it is.
      {"mid-screen", QRect(500, 300, 100, 40), screen, QRect(500, 300, 100, 40)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PopoverWindow::with_its_panel(c.anchor, screen, c.area), c.widened) << c.what;
  }
}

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
