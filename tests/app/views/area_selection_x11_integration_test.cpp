/*
 * Integration tests of area selection on a virtual X11 display without a compositor. The fixture
 * shows the input screen in a real window, and its panel factory keeps the panel's view in a
 * QPointer. The tests drag on the panel with xdotool and read the stored area back from the test's
 * own UserDefaults. A second test compares the panel's frozen background with a live grab of the
 * display.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/lib/screen_area_selector.h"
#include "app/styles/stylesheets.h"
#include "app/views/area_selection_panel.h"
#include "app/views/camera_preview_window_controller.h"
#include "app/views/popover_views/choose_input_view_controller.h"
#include "platform/core/user_defaults.h"
#include "tests/app/views/x11_screen_test.h"
#include "tests/support/ui/screen_harness.h"

namespace quorbly {
namespace {

using platform::ui::test_support::ScreenHarness;

// The event loop that the X11 base fixture and TearDown run pending work on.
struct WithMainLoop : ::testing::Test {
  platform::core::TestEventLoop loop_;
};

// The input screen in a window on a virtual X11 display without a compositor, whose Select Area
// button opens the real selection panel over the whole display, dragged on with xdotool.
class AreaSelectionX11Test : public test_support::X11ScreenTest<WithMainLoop> {
 protected:
  void SetUp() override {
    // Without Xvfb every test is skipped, and TearDown checks the display again because it runs
    // after a skip as well.
    if (!has_display()) GTEST_SKIP() << "no virtual display (Xvfb)";
    register_stylesheets();
    // The defaults live in a temporary file and are made the standard ones for the screen under
    // test.
    platform::core::UserDefaults::set_standard(defaults_);
    screen_ = std::make_unique<ChooseInputViewController>(
        preference_, [] {},
        [this](ScreenAreaSelector& selector) {
          // Each panel the screen opens reports its view here, and the panel gets no camera
          // preview.
          auto panel = std::make_unique<AreaSelectionPanel>(selector);
          view_ = panel->view();
          view_->cam_preview = nullptr;
          return panel;
        },
        [] {
          // The display size the screen works with. The stored area's y is measured up from this
          // 600-high display's bottom.
          return platform::ui::Size{640, 600};
        },
        [this]() -> CameraPreviewWindowController& { return camera_; });
    ASSERT_TRUE(show_window(screen_->view()));
  }
  void TearDown() override {
    if (!has_display()) return;
    // The screen goes first, then pending events run until idle, and only then are the standard
    // defaults cleared, so work queued while the screen is torn down still finds them.
    screen_.reset();
    loop_.run_until_idle();
    platform::core::UserDefaults::set_standard(nullptr);
  }

  bool panel_shown() {
    // The panel counts as shown only once its window is exposed on the display, not merely when it
    // is visible to Qt.
    return pump_until([&] {
      return view_ && view_->isVisible() && view_->windowHandle() &&
             view_->windowHandle()->isExposed();
    });
  }
  std::vector<double> stored_area() {
    auto area = ScreenAreaSelector::selection_area(*defaults_);
    // An empty vector means nothing is stored yet, which the drag test polls for.
    if (!area) return {};
    return {area->x, area->y, area->width, area->height};
  }

  // Declared before `preference_`, which takes `*defaults_` when constructed; members are built in
  // declaration order.
  std::shared_ptr<platform::core::UserDefaults> defaults_ =
      std::make_shared<platform::core::UserDefaults>(
          test_support::make_temp_dir("area-x11") / "defaults.json", "com.example.Test");
  InputPreference preference_{*defaults_,
                              [] { return std::vector<platform::media::AudioDevice>{}; },
                              [] { return std::vector<InputPreference::VideoDevice>{}; }};
  CameraPreviewWindowController camera_{CameraPreviewWindowController::Collaborators{
      [](std::optional<std::string>) { return nullptr; }, [] { return nullptr; },
      [] { return QPointF(); },
      [] {
        return platform::ui::Size{640, 600};
      }}};
  std::unique_ptr<ChooseInputViewController> screen_;
  // A QPointer becomes null when the panel's view is deleted, which the failure message reports as
  // the panel being gone.
  QPointer<DrawMouseBoxView> view_;
};

TEST_F(AreaSelectionX11Test, AFirstDragThatStartsOnTheHintDrawsTheArea) {
  click(screen_->select_area_btn());
  ASSERT_TRUE(panel_shown());
  ASSERT_NE(view_->directions_label(), nullptr);
  std::cout << "screenshot: " << ScreenHarness::save_png(view_, "area_selection_x11_hint") << "\n";
  // On the hint's text, in the middle of the display.
  const QPoint from =
      view_->directions_label()->mapToGlobal(view_->directions_label()->rect().center());
  xdotool({"mousemove", "--sync", std::to_string(from.x()), std::to_string(from.y()), "mousedown",
           "1"});
  // Three moves of (50, 40) each make a 150 by 120 drag.
  for (int step = 1; step <= 3; ++step) {
    xdotool({"mousemove", "--sync", std::to_string(from.x() + 50 * step),
             std::to_string(from.y() + 40 * step)});
  }
  // The selection view must appear during the drag, before the button is released.
  ASSERT_TRUE(pump_until([&] { return view_->selection_view() != nullptr; }));
  std::cout << "screenshot: " << ScreenHarness::save_png(view_, "area_selection_x11_drag") << "\n";
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(pump_until([&] { return !stored_area().empty(); }))
      << screen_->select_area_btn()->title() << " " << (view_ ? "panel kept" : "panel gone");
  // x is the start's x, and y is 600 - from.y - 120 because the area's origin is its bottom-left
  // corner in a bottom-up display.
  EXPECT_EQ(stored_area(),
            (std::vector<double>{double(from.x()), double(600 - from.y() - 120), 150, 120}));
  EXPECT_EQ(screen_->select_area_btn()->title(), "150x120");
}

TEST_F(AreaSelectionX11Test, TheFrozenScreenShowsTheButtonsNewTitle) {
  // The pointer is parked in a corner so no hover changes the button between the freeze and the
  // live grab.
  move_to({630, 590});  // nothing under the pointer changes its look
  platform::ui::Button* button = screen_->select_area_btn();
  screen_->select_area_btn()->perform_click();
  ASSERT_TRUE(panel_shown());
  // The title must already read "Click and Drag" when the panel takes its picture of the display.
  ASSERT_EQ(button->title(), "Click and Drag");
  const QImage frozen = view_->background();
  ASSERT_FALSE(frozen.isNull()) << "the display has no compositor: the panel shows a picture";
  std::cout << "screenshot: " << ScreenHarness::save_png(view_, "area_selection_x11_frozen")
            << "\n";

  // The button as the display shows it once the panel is out of the way.
  view_->hide();
  // This is the button's rectangle in global coordinates. It is cut from the frozen image at the
  // same place, which relies on the picture covering the display from its origin.
  const QRect where(button->mapToGlobal(QPoint(0, 0)), button->size());
  QImage live;
  // The live grab is polled until it matches, since the display redraws after the panel is hidden.
  ASSERT_TRUE(pump_until([&] {
    live = QGuiApplication::primaryScreen()
               ->grabWindow(0, where.x(), where.y(), where.width(), where.height())
               .toImage()
               .convertToFormat(frozen.format());
    return live == frozen.copy(where);
  })) << "the picture behind the panel shows an older look of the button";
}

}  // namespace
}  // namespace quorbly
