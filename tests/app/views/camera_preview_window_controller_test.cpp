/*
 * Checks the webcam preview controller against synthetic cameras. Opening it places a frameless,
 * always-on-top window 20 points inside the lower right corner of a 1000 x 700 screen, or of a
 * chosen area, and the camera's picture appears once it arrives. The fixture gives the controller
 * four lambdas: a camera opener that logs each requested id, the recording state machine, the
 * pointer position and the screen size. Tests drive the controller by firing state-machine events,
 * moving pointer_ and advancing the test event loop. While a recording runs, the window lets
 * clicks pass through and fades under the pointer. Stopping, closing or a failing camera removes
 * the window, and a device change replaces it.
 */
#include "app/views/camera_preview_window_controller.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/styles/stylesheets.h"
#include "platform/core/state_machine.h"
#include "platform/media/camera_source.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_builder.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/view_geometry.h"
#include "tests/app/views/recording_states.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::core::Rect;
using platform::core::StateMachine;
using platform::media::CameraSource;

// A synthetic camera: FFmpeg's test pattern at its real pace, 320 x 240.
std::unique_ptr<CameraSource> test_pattern() {
  return std::make_unique<CameraSource>("lavfi", "testsrc=size=320x240:rate=30,realtime");
}

// The webcam preview with synthetic cameras, on a 1000 x 700 point screen, following a recording
// state machine and a pointer that the test moves.
class CameraPreviewWindowControllerTest : public platform::ui::test_support::UiTest {
 protected:
  // The opener logs each requested id, with "default" standing for none, and returns the test
  // pattern for every id except the missing-device path. The other lambdas read machine_ and
  // pointer_ when they are called, so a test's later assignments take effect without rebuilding
  // the controller.
  void SetUp() override {
    UiTest::SetUp();
    machine_ = test_support::recording_states();
    controller_ = std::make_unique<CameraPreviewWindowController>(
        CameraPreviewWindowController::Collaborators{[this](std::optional<std::string> id) {
                                                       opened_.push_back(id.value_or("default"));
                                                       // An empty optional compares unequal to a string, so
                                                       // *id is reached only when an id was given. This
                                                       // path alone gets a Video4Linux source, which the
                                                       // failure test expects to close the window.
                                                       if (id == std::string("/dev/video-missing"))
                                                         return CameraSource::video4linux(*id);
                                                       return test_pattern();
                                                     },
                                                     [this] { return machine_.get(); },
                                                     [this] { return pointer_; },
                                                     [] {
                                                       return platform::ui::Size{1000, 700};
                                                     }});
  }
  // The controller is destroyed before the loop drains, so work it left queued runs while the UI
  // test base is still set up.
  void TearDown() override {
    controller_.reset();
    loop_.run_until_idle();
    UiTest::TearDown();
  }

  // Spins the loop until a window exists and its content view holds a non-null picture. It returns
  // run_until's result, which callers assert is true.
  bool picture_shown() {
    return loop_.run_until([this] {
      return controller_->window() && !controller_->window()->content_view()->picture().isNull();
    });
  }

  // Declared before controller_, so on destruction it outlives the controller.
  platform::core::TestEventLoop loop_;
  std::unique_ptr<StateMachine> machine_;
  // The screen position the controller reads through its pointer lambda; a test assigns it to move
  // the pointer.
  QPointF pointer_{0, 0};
  std::vector<std::string> opened_;
  std::unique_ptr<CameraPreviewWindowController> controller_;
};

TEST_F(CameraPreviewWindowControllerTest, OpensInTheScreensCornerAndShowsTheCamera) {
  EXPECT_FALSE(controller_->is_open());
  controller_->open();
  ASSERT_TRUE(controller_->is_open());
  CameraPreviewWindow* window = controller_->window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  // 20 points in from the right edge, 20 above the bottom edge.
  EXPECT_EQ(controller_->frame(), (Rect{1000 - 20 - 210, 20, 210, 260}));
  // The opener was called once, with no id.
  EXPECT_EQ(opened_, std::vector<std::string>{"default"});
  // White until the camera's first picture.
  EXPECT_TRUE(window->content_view()->picture().isNull());
  ASSERT_TRUE(picture_shown());
  // The picture keeps the test pattern's 320 x 240 size rather than the 210 x 260 window's.
  EXPECT_EQ(window->content_view()->picture().size(), QSize(320, 240));
  EXPECT_EQ(window->content_view()->cursor().shape(), Qt::OpenHandCursor);
  platform::ui::test_support::ScreenHarness::save_png(window, "webcam_preview_window");
}

TEST_F(CameraPreviewWindowControllerTest, PlacedInTheAreaWhenItFits) {
  controller_->open();
  struct Case {
    Rect area;
    Rect expected;
  };
  const Rect corner{1000 - 20 - 210, 20, 210, 260};
  // A 241 x 291 area fits, placing the frame at x = 100 + 241 - 20 - 210 = 111 and y = 50 + 20 =
  // 70. An area 240 wide or 290 tall does not fit, so the frame falls back to the screen corner.
  const Case cases[] = {
      {{100, 50, 241, 291}, {100 + 241 - 20 - 210, 50 + 20, 210, 260}},
      {{100, 50, 240, 291}, corner},
      {{100, 50, 241, 290}, corner},
      {{300, 200, 600, 400}, {300 + 600 - 20 - 210, 200 + 20, 210, 260}},
  };
  for (const Case& c : cases) {
    controller_->move_to_area(c.area);
    EXPECT_EQ(controller_->frame(), c.expected);
  }
  // The given point becomes the frame's right edge and its y: 500 - 210 = 290, with y 300 kept.
  controller_->update_position(QPointF(500, 300));
  EXPECT_EQ(controller_->frame(), (Rect{290, 300, 210, 260}));
}

TEST_F(CameraPreviewWindowControllerTest, FadesUnderThePointerWhileRecording) {
  controller_->open();
  CameraPreviewWindow* window = controller_->window();
  // The started event makes the window let clicks through and starts pointer tracking.
  machine_->event("started");
  EXPECT_TRUE(window->ignores_mouse_events());
  EXPECT_TRUE(window->isVisible());
  ASSERT_TRUE(controller_->tracking());
  // The pointer away from the window: the first movement fades it in.
  pointer_ = QPointF(100, 600);
  // A 0.05 s advance is enough for the controller to read pointer_ and mark the window as showing;
  // the opacity then rises gradually rather than jumping.
  loop_.advance_seconds(0.05);
  EXPECT_TRUE(controller_->showing());
  loop_.advance_seconds(0.15);
  EXPECT_GT(window->windowOpacity(), 0.2);
  EXPECT_LT(window->windowOpacity(), 0.8);
  // By 0.4 s after the pointer moved, the fade-in has reached full opacity.
  loop_.advance_seconds(0.2);
  EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
  // Over the window: it fades out in 0.3 seconds.
  pointer_ = QPointF(1000 - 20 - 100, 100);
  loop_.advance_seconds(0.05);
  EXPECT_FALSE(controller_->showing());
  loop_.advance_seconds(0.35);
  EXPECT_DOUBLE_EQ(window->windowOpacity(), 0.0);
  // Paused: clicks reach the window again and it no longer fades.
  machine_->event("paused");
  EXPECT_FALSE(window->ignores_mouse_events());
  EXPECT_FALSE(controller_->tracking());
  // Resuming restores click-through and tracking, as the started event did.
  machine_->event("resumed");
  EXPECT_TRUE(window->ignores_mouse_events());
  EXPECT_TRUE(controller_->tracking());
}

// With no recording started, the pointer is never tracked. The opacity stays at 1.0 even a second
// after the pointer moves away from the window.
TEST_F(CameraPreviewWindowControllerTest, NoFadingWhileNotRecording) {
  controller_->open();
  pointer_ = QPointF(100, 600);
  loop_.advance_seconds(1.0);
  EXPECT_FALSE(controller_->tracking());
  EXPECT_DOUBLE_EQ(controller_->window()->windowOpacity(), 1.0);
}

// Stopping closes the preview at once: right after the stopping event the window is gone, the
// camera is stopped and tracking is off. Neither the later stopped event nor a second of loop time
// brings a window back.
TEST_F(CameraPreviewWindowControllerTest, ClosesWhenTheRecordingStops) {
  controller_->open();
  ASSERT_TRUE(picture_shown());
  machine_->event("started");
  machine_->event("stopping");
  EXPECT_FALSE(controller_->is_open());
  EXPECT_EQ(controller_->window(), nullptr);
  EXPECT_FALSE(controller_->camera_running());
  EXPECT_FALSE(controller_->tracking());
  machine_->event("stopped");
  loop_.advance_seconds(1.0);
  EXPECT_EQ(controller_->window(), nullptr);
}

// The recording's end and the back button both close it, in either order; the window is never
// used once closed (the address sanitizer watches).
TEST_F(CameraPreviewWindowControllerTest, ClosedFromBothSidesInEitherOrder) {
  for (bool back_first : {true, false}) {
    SCOPED_TRACE(back_first ? "back first" : "recording end first");
    controller_->open();
    // A QPointer becomes null when the window object is deleted, so the test can see the deletion
    // without touching the freed object.
    QPointer<CameraPreviewWindow> window(controller_->window());
    machine_->event("started");
    // Each branch closes only if the controller is still open, so the close and the stopping event
    // reach it in the order the loop chose.
    if (back_first && controller_->is_open()) controller_->close();
    machine_->event("stopping");
    if (!back_first && controller_->is_open()) controller_->close();
    // Half a second lets deferred deletion of the window run before the QPointer is checked.
    loop_.advance_seconds(0.5);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(controller_->is_open());
    machine_->event("stopped");
    machine_->event("started");  // a later recording finds no window
    machine_->event("stopping");
    machine_->event("stopped");
    loop_.run_until_idle();
  }
}

// A second close on an already closed controller changes nothing, and draining the loop afterwards
// leaves it closed.
TEST_F(CameraPreviewWindowControllerTest, ClosingTwiceIsHarmless) {
  controller_->open();
  controller_->close();
  controller_->close();
  loop_.run_until_idle();
  EXPECT_FALSE(controller_->is_open());
}

// A device change deletes the old window and opens a new one through the opener. The opener
// therefore logs the new id after "default", and the new window also gets a picture.
TEST_F(CameraPreviewWindowControllerTest, AChangeOfDeviceMakesANewWindow) {
  controller_->open();
  QPointer<CameraPreviewWindow> first(controller_->window());
  controller_->change_to_device("/dev/video7");
  loop_.run_until_idle();
  EXPECT_TRUE(first.isNull());
  ASSERT_NE(controller_->window(), nullptr);
  EXPECT_TRUE(controller_->is_open());
  EXPECT_EQ(opened_, (std::vector<std::string>{"default", "/dev/video7"}));
  EXPECT_TRUE(picture_shown());
}

TEST_F(CameraPreviewWindowControllerTest, ACameraThatFailsClosesTheWindowWithALogLine) {
  controller_->open("/dev/video-missing");
  // The close happens later, not inside open(), so the test waits for is_open to turn false before
  // it checks the window and the log.
  ASSERT_TRUE(loop_.run_until([this] { return !controller_->is_open(); }));
  EXPECT_EQ(controller_->window(), nullptr);
  EXPECT_TRUE(logged("The webcam preview closes: "));
}

// With no window open, recording events leave tracking off and create no window.
TEST_F(CameraPreviewWindowControllerTest, WithoutAWindowTheRecordingChangesNothing) {
  machine_->event("started");
  EXPECT_FALSE(controller_->tracking());
  machine_->event("paused");
  machine_->event("stopping");
  EXPECT_FALSE(controller_->is_open());
  EXPECT_EQ(controller_->window(), nullptr);
}

// The sheet beside the window, which no view uses yet, places a spinner and a waiting text.
TEST_F(CameraPreviewWindowControllerTest, TheLoadingSheetPlacesASpinnerAndItsText) {
  // The stylesheets must be registered before style_tree runs, or the sheet's placements would not
  // apply.
  register_stylesheets();
  // A throwaway controller named after the loading_camera_view sheet; the expected frames come
  // only from that sheet.
  struct Loading : platform::ui::ViewController {
    Loading() : ViewController("loading_camera_view") {}
    void load_view() override {
      // The builder block looks up the subviews named spinner and loading_thumbnail_label and
      // keeps raw pointers to them for the checks below.
      build_view("", [this] {
        spinner = platform::ui::ViewBuilder::subview<platform::ui::ProgressIndicator>("spinner");
        text =
            platform::ui::ViewBuilder::subview<platform::ui::TextField>("loading_thumbnail_label");
      });
    }
    platform::ui::ProgressIndicator* spinner = nullptr;
    platform::ui::TextField* text = nullptr;
  } loading;
  // The root gets the preview's 210 x 260 size before styling, so the sheet's positions are worked
  // out against it.
  loading.view()->resize(210, 260);
  loading.view()->setGeometry(0, 0, 210, 260);
  platform::ui::ViewBuilder::style_tree(loading.view());
  EXPECT_EQ(loading.spinner->style(), platform::ui::ProgressIndicatorStyle::spinning);
  EXPECT_EQ(platform::ui::ViewGeometry::frame(loading.spinner),
            (platform::ui::Rect{30, 30, 30, 30}));
  // The text spans the full 210 width at y 125 and is 30 high.
  EXPECT_EQ(platform::ui::ViewGeometry::frame(loading.text), (platform::ui::Rect{0, 125, 210, 30}));
  EXPECT_EQ(loading.text->string_value(), "Fetching thumbnail...");
  EXPECT_EQ(loading.text->text_color(), platform::ui::Color::hsb(0.0, 0.0, 0.3, 1.0));
  EXPECT_EQ(loading.text->alignment(), platform::ui::TextAlignment::center);
  EXPECT_FALSE(loading.text->is_editable());
}

}  // namespace
}  // namespace quorbly
