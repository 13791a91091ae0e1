/*
 * Exercises the input-choosing screen with a microphone list the test edits, a real area-selection
 * panel over the primary screen and a webcam preview that never gets a picture. make_screen wires
 * the screen to the fixture's preference, a start counter, a panel factory, the screen size and
 * the shared camera_ controller. The panel factory also captures the panel's DrawMouseBoxView into
 * view_. Tests drive that view with presses, drags and releases, then read the area the selector
 * stores in user defaults and the area button's title. They also count DisplayPopover and
 * ReturnToIdleView notifications.
 */
#include "app/views/popover_views/choose_input_view_controller.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/lib/notifications.h"
#include "app/styles/stylesheets.h"
#include "app/views/area_selection_panel.h"
#include "app/views/camera_preview_window_controller.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::core::Rect;
using platform::media::AudioDevice;

// The input screen with microphones the test lists, the real selection panel (offscreen, over
// the offscreen main screen) and a start button that counts.
class ChooseInputViewControllerTest : public platform::ui::test_support::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    register_stylesheets();
    platform::core::UserDefaults::set_standard(defaults_);
    // The observers are held as members so they stay registered for the whole test.
    popovers_ = platform::core::observe(DisplayPopover, [this](const auto&) { ++popovers_shown_; });
    back_ = platform::core::observe(ReturnToIdleView, [this](const auto&) { ++returns_; });
  }
  // The screen goes first, so its panel and watch end while the defaults are still installed.
  void TearDown() override {
    screen_.reset();
    loop_.run_until_idle();
    platform::core::UserDefaults::set_standard(nullptr);
    UiTest::TearDown();
  }

  void make_screen() {
    screen_ = std::make_unique<ChooseInputViewController>(
        preference_, [this] { ++starts_; },
        [this](ScreenAreaSelector& selector) {
          // The factory keeps a raw, non-owning pointer to the panel's view and gives the view the
          // shared camera controller, so drags can move the webcam window.
          auto panel = std::make_unique<AreaSelectionPanel>(selector);
          view_ = panel->view();
          view_->cam_preview = [this]() -> CameraPreviewWindowController& { return camera_; };
          return panel;
        },
        [] {
          return platform::ui::Size{double(screen_size().width()), double(screen_size().height())};
        },
        [this]() -> CameraPreviewWindowController& { return camera_; });
    // Loads the view so its controls exist before a test touches them.
    screen_->view();
  }

  // Presses at one point and releases at another, with drags on the way.
  void drag(QPointF from, QPointF to) {
    // Opens the panel, presses, drags through the midpoint to the end and releases. Draining the
    // loop afterwards applies the stored area and the notifications.
    screen_->select_area_btn()->perform_click();
    ASSERT_NE(view_, nullptr);
    view_->mouse_down(from);
    view_->mouse_dragged((from + to) / 2);
    view_->mouse_dragged(to);
    view_->mouse_up(to);
    loop_.run_until_idle();
  }
  static QSize screen_size() { return QGuiApplication::primaryScreen()->geometry().size(); }
  // Empty when nothing is stored; otherwise x, y, width and height.
  std::vector<double> stored_area() {
    auto area = ScreenAreaSelector::selection_area(*defaults_);
    if (!area) return {};
    return {area->x, area->y, area->width, area->height};
  }

  platform::core::TestEventLoop loop_;
  std::shared_ptr<platform::core::UserDefaults> defaults_ =
      std::make_shared<platform::core::UserDefaults>(
          test_support::make_temp_dir("choose-input") / "defaults.json", "com.example.Test");
  // Two microphones share the name Mic, so only their ids tell them apart.
  std::vector<AudioDevice> microphones_{{"alsa.a", "Mic"}, {"alsa.b", "Other"}, {"alsa.c", "Mic"}};
  InputPreference preference_{*defaults_, [this] { return microphones_; },
                              [] { return std::vector<InputPreference::VideoDevice>{}; }};
  // A webcam preview whose camera gives no picture.
  CameraPreviewWindowController camera_{CameraPreviewWindowController::Collaborators{
      [](std::optional<std::string>) { return nullptr; }, [] { return nullptr; },
      [] { return QPointF(); },
      [] {
        return platform::ui::Size{double(screen_size().width()), double(screen_size().height())};
      }}};
  std::unique_ptr<ChooseInputViewController> screen_;
  DrawMouseBoxView* view_ = nullptr;
  int starts_ = 0;
  int popovers_shown_ = 0;
  int returns_ = 0;
  platform::core::NotificationObserver popovers_;
  platform::core::NotificationObserver back_;
};

// No audio follows the microphones, and the webcam list holds a single disabled placeholder.
TEST_F(ChooseInputViewControllerTest, MicrophonesThenNoAudioAndTheDisabledWebcam) {
  make_screen();
  EXPECT_EQ(screen_->audio_input()->item_titles(),
            (std::vector<std::string>{"Mic", "Other", "Mic", "No audio"}));
  // Nothing stored: the first item, and nothing is stored until the user picks one.
  EXPECT_EQ(screen_->audio_input()->index_of_selected_item(), 0);
  EXPECT_EQ(defaults_->read_setting("audio_input_unique_id"), std::nullopt);
  EXPECT_EQ(screen_->webcam_input()->item_titles(), std::vector<std::string>{"Webcam coming soon"});
  EXPECT_FALSE(screen_->webcam_input()->isEnabled());
  EXPECT_EQ(screen_->select_area_btn()->title(), "Full Screen");
}

// Counts the watches alive; each tells the screen of a change through `changed`.
struct CountedWatch final : platform::media::AudioDeviceWatch {
  // Holds a reference to the test's counter, which must outlive every watch.
  explicit CountedWatch(int& alive) : alive_(alive) { ++alive_; }
  ~CountedWatch() override { --alive_; }
  int& alive_;
};

TEST_F(ChooseInputViewControllerTest, TheMicrophonesAreWatchedOnlyWhileTheScreenIsShown) {
  int alive = 0;
  std::function<void()> changed;
  // Keeps the callback the screen passes, so the test can report a device change by calling it.
  preference_.set_microphone_watcher([&](std::function<void()> told) {
    changed = std::move(told);
    return std::make_unique<CountedWatch>(alive);
  });
  make_screen();
  // Built for a closed popover: nothing watches, nothing wakes the process.
  EXPECT_EQ(alive, 0);
  screen_->view()->show();
  EXPECT_EQ(alive, 1);
  microphones_.push_back({"usb.d", "USB"});
  ASSERT_TRUE(changed);
  // The added device shows up only after the stored callback fires and the loop runs.
  changed();
  loop_.run_until_idle();
  EXPECT_EQ(screen_->audio_input()->item_titles(),
            (std::vector<std::string>{"Mic", "Other", "Mic", "USB", "No audio"}));
  // The popover closes on the screen: the watch ends with it.
  screen_->view()->hide();
  EXPECT_EQ(alive, 0);
  // A microphone that went while nothing watched is gone from the list when the screen shows
  // again, and the watch is back.
  microphones_.pop_back();
  screen_->view()->show();
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(screen_->audio_input()->item_titles(),
            (std::vector<std::string>{"Mic", "Other", "Mic", "No audio"}));
  // Destroying the screen while it is shown also ends the watch.
  screen_.reset();
  EXPECT_EQ(alive, 0);
}

TEST_F(ChooseInputViewControllerTest, TheChosenMicrophoneIsKeptByItsIdAcrossRestarts) {
  struct Case {
    int pick;
    std::string stored;
  };
  // Each pick stores that item's unique id: index 2 stores the second Mic's alsa.c, and index 3,
  // No audio, stores no_audio.
  for (const Case& c : {Case{2, "alsa.c"}, Case{0, "alsa.a"}, Case{3, "no_audio"}}) {
    SCOPED_TRACE(c.stored);
    make_screen();
    screen_->audio_input()->select_item_at(c.pick);
    screen_->audio_input_selected();
    EXPECT_EQ(defaults_->read_setting("audio_input_unique_id"),
              platform::core::SettingValue(c.stored));
    // A new screen (as after a restart) shows the same item, not the first of that name.
    make_screen();
    EXPECT_EQ(screen_->audio_input()->index_of_selected_item(), c.pick);
  }
}

// An unknown stored id selects index 0 but is left as it was in the defaults.
TEST_F(ChooseInputViewControllerTest, AGoneMicrophoneShowsTheFirstItemAndStaysStored) {
  defaults_->store_setting("audio_input_unique_id", std::string("unplugged"));
  make_screen();
  EXPECT_EQ(screen_->audio_input()->index_of_selected_item(), 0);
  EXPECT_EQ(defaults_->read_setting("audio_input_unique_id"),
            platform::core::SettingValue(std::string("unplugged")));
  // Picking a microphone unplugged since the screen was built removes the choice.
  microphones_.pop_back();
  // Index 2 still shows alsa.c, which the preference no longer lists, so the pick removes the
  // stored choice instead of storing that id.
  screen_->audio_input()->select_item_at(2);
  screen_->audio_input_selected();
  EXPECT_EQ(defaults_->read_setting("audio_input_unique_id"), std::nullopt);
}

// The start button calls the start lambda, and each back_to_idle posts ReturnToIdleView once.
TEST_F(ChooseInputViewControllerTest, StartAndBack) {
  make_screen();
  screen_->start_recording_btn()->perform_click();
  EXPECT_EQ(starts_, 1);
  screen_->back_to_idle();
  EXPECT_EQ(returns_, 1);
  // An open webcam window is closed on the way back.
  camera_.open();
  screen_->back_to_idle();
  EXPECT_FALSE(camera_.is_open());
  EXPECT_EQ(camera_.window(), nullptr);
  EXPECT_EQ(returns_, 2);
}

TEST_F(ChooseInputViewControllerTest, AnOpenWebcamWindowFollowsTheDraggedRectangle) {
  make_screen();
  camera_.open();
  const double h = screen_size().height();
  screen_->select_area_btn()->perform_click();
  view_->mouse_down(QPointF(10, 10));
  view_->mouse_dragged(QPointF(10 + 300, 10 + 400));
  // 20 points in from the rectangle's right edge and above its bottom edge.
  EXPECT_EQ(camera_.window()->geometry(), QRect(310 - 20 - 210, int(h) - 30 - 260, 210, 260));
  // A rectangle 200 wide is too narrow for the window, so it moves to the screen's own corner.
  view_->mouse_dragged(QPointF(10 + 200, 10 + 400));
  EXPECT_EQ(camera_.window()->geometry().topLeft(),
            QPoint(screen_size().width() - 20 - 210, int(h) - 20 - 260));
  view_->mouse_up(QPointF(10 + 200, 10 + 400));
  loop_.run_until_idle();
  camera_.close();
}

TEST_F(ChooseInputViewControllerTest, DragsInEveryDirectionStoreTheSameArea) {
  make_screen();
  const QPointF a(100.4, 200.2);
  const QPointF b(740.1, 580.9);
  for (auto [from, to] :
       std::vector<std::pair<QPointF, QPointF>>{{a, b},
                                                {b, a},
                                                {QPointF(a.x(), b.y()), QPointF(b.x(), a.y())},
                                                {QPointF(b.x(), a.y()), QPointF(a.x(), b.y())}}) {
    drag(from, to);
    // Each number rounded up on its own.
    EXPECT_EQ(stored_area(), (std::vector<double>{101, 201, 640, 381}));
    EXPECT_EQ(screen_->select_area_btn()->title(), "640x381");
  }
  // Each completed drag posts DisplayPopover once.
  EXPECT_EQ(popovers_shown_, 4);
}

TEST_F(ChooseInputViewControllerTest, TheSmallestAreaIsRefused) {
  make_screen();
  struct Case {
    double width;
    double height;
    bool stored;
    std::string title;
  };
  // A side of 100 or less is refused, while 100.4 wide is kept and titled as 101, its rounded-up
  // width. A refused area leaves the title Full Screen.
  const Case cases[] = {
      {100, 100, false, "Full Screen"},
      {101, 101, true, "101x101"},
      {100.4, 200, true, "101x200"},
      {200, 100, false, "Full Screen"},
      {100, 300, false, "Full Screen"},
      // The whole screen is stored, and called so.
      {double(screen_size().width()), double(screen_size().height()), true, "Full Screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    drag(QPointF(0, 0), QPointF(c.width, c.height));
    EXPECT_EQ(ScreenAreaSelector::has_selected_area(*defaults_), c.stored);
    EXPECT_EQ(screen_->select_area_btn()->title(), c.title);
  }
}

TEST_F(ChooseInputViewControllerTest, AClickWithoutADragRefusesAndClearsTheEarlierArea) {
  make_screen();
  drag(QPointF(10, 10), QPointF(400, 300));
  ASSERT_TRUE(ScreenAreaSelector::has_selected_area(*defaults_));
  // A press and release at one point is refused and also erases the area stored by the first drag.
  drag(QPointF(50, 50), QPointF(50, 50));
  EXPECT_FALSE(ScreenAreaSelector::has_selected_area(*defaults_));
  EXPECT_EQ(ScreenAreaSelector::selection_area(*defaults_), std::nullopt);
  EXPECT_EQ(screen_->select_area_btn()->title(), "Full Screen");
}

TEST_F(ChooseInputViewControllerTest, ReachingPastTheScreenIsStoredUnclamped) {
  make_screen();
  const double w = screen_size().width();
  const double h = screen_size().height();
  // The rectangle reaches 200 and 100 points past the screen's edges. The stored width of 500 and
  // height of 300 keep those overhangs.
  drag(QPointF(w - 300, h - 200), QPointF(w + 200, h + 100));
  EXPECT_EQ(stored_area(), (std::vector<double>{w - 300, h - 200, 500, 300}));
}

TEST_F(ChooseInputViewControllerTest, NumbersThatAreNotFiniteAreRefused) {
  make_screen();
  drag(QPointF(10, 10), QPointF(400, 300));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each rectangle holds NaN or an infinity and is passed straight to draw_mouse_box_view. Every
  // refusal leaves no area stored, including the one from the first drag.
  for (Rect rect : {Rect{nan, 0, 500, 500}, Rect{0, 0, inf, 500}, Rect{0, 0, 500, nan},
                    Rect{-inf, 0, 500, 500}}) {
    screen_->select_area_btn()->perform_click();
    screen_->sas()->draw_mouse_box_view(rect);
    loop_.run_until_idle();
    EXPECT_FALSE(ScreenAreaSelector::has_selected_area(*defaults_));
    EXPECT_EQ(screen_->select_area_btn()->title(), "Full Screen");
  }
}

TEST_F(ChooseInputViewControllerTest, ThePanelShowsTheHintThenTheRectangleAndItsSize) {
  make_screen();
  screen_->select_area_btn()->perform_click();
  EXPECT_EQ(screen_->select_area_btn()->title(), "Click and Drag");
  ASSERT_NE(view_, nullptr);
  EXPECT_TRUE(view_->isVisible());
  const int w = screen_size().width();
  const int h = screen_size().height();
  EXPECT_EQ(view_->size(), screen_size());
  EXPECT_EQ(view_->cursor().shape(), Qt::CrossCursor);
  ASSERT_NE(view_->directions_label(), nullptr);
  EXPECT_EQ(view_->directions_label()->string_value(), "Click and drag to select recording area");
  // 450 x 60 centred 250 left of the middle, 30 below it; its background 15 points higher.
  EXPECT_EQ(view_->directions_label()->geometry(), QRect(w / 2 - 250, h - h / 2 - 30, 450, 60));
  EXPECT_EQ(view_->label_bg()->geometry(), QRect(w / 2 - 250, h - h / 2 - 45, 450, 60));

  // The first press removes the hint and its background and shows an empty size label.
  view_->mouse_down(QPointF(100, 100));
  EXPECT_EQ(view_->directions_label(), nullptr);
  EXPECT_EQ(view_->label_bg(), nullptr);
  EXPECT_EQ(view_->dimension_label()->string_value(), "");
  view_->mouse_dragged(QPointF(540.4, 380.4));
  // Rounded to nearest in the label; the stored area is rounded up.
  EXPECT_EQ(view_->dimension_label()->string_value(), "440x280");
  // The selection view's top is at h - 380, the rectangle's upper edge counted from the top.
  EXPECT_EQ(view_->selection_view()->geometry(), QRect(100, h - 380, 440, 280));
  // The label's right edge 8 points inside the rectangle's, 8 points above its bottom.
  EXPECT_EQ(view_->dimension_label()->geometry(), QRect(540 - 8 - 200, h - 108 - 20, 200, 20));
  view_->mouse_up(QPointF(540.4, 380.4));
  EXPECT_FALSE(view_->isVisible());
  // The stored area counts from the bottom left. Its sides of 440.4 x 280.4 are rounded up to 441
  // x 281, while the label rounds them to 440 x 280.
  EXPECT_EQ(stored_area(), (std::vector<double>{100, 100, 441, 281}));
  EXPECT_FALSE(screen_->sas()->selecting());
}

TEST_F(ChooseInputViewControllerTest, TheSizeLabelRoundsToNearest) {
  struct Case {
    platform::ui::Rect rect;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0, 640.4, 480.5}, "640x481"}, {{0, 0, 0.4, 99.5}, "0x100"}, {{0, 0, 1e300, 2}, ""}};
  for (const Case& c : cases) {
    const std::string text = DrawMouseBoxView::dimension_text(c.rect);
    if (*c.text)
      EXPECT_EQ(text, c.text);
    else
      EXPECT_NE(text.find('x'), std::string::npos);
  }
}

TEST_F(ChooseInputViewControllerTest, TwoSelectionsInARowFollowTheSecond) {
  make_screen();
  drag(QPointF(0, 0), QPointF(300, 200));
  // The second drag replaces the first: 522 - 10 = 512 and 404 - 20 = 384.
  drag(QPointF(10, 20), QPointF(522, 404));
  EXPECT_EQ(stored_area(), (std::vector<double>{10, 20, 512, 384}));
  EXPECT_EQ(screen_->select_area_btn()->title(), "512x384");
}

TEST_F(ChooseInputViewControllerTest, AScreenLeftDuringASelectionTakesThePanelAlong) {
  make_screen();
  screen_->select_area_btn()->perform_click();
  // Destroying the screen mid-selection also deletes the panel's view, which the QPointer shows
  // once the loop drains.
  QPointer<DrawMouseBoxView> view(view_);
  view_->mouse_down(QPointF(0, 0));
  screen_.reset();
  loop_.run_until_idle();
  EXPECT_TRUE(view.isNull());
}

}  // namespace
}  // namespace quorbly
