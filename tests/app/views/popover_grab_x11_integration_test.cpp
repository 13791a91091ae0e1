#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QRect>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <memory>

#include "platform/ui/popover_window.h"
#include "tests/app/views/x11_screen_test.h"

namespace quorbly {
namespace {

using platform::ui::PopoverWindow;

// The popover on a virtual X11 display, looked at by another client of the display: the keychain's
// unlock prompt, which needs the keyboard, grabs it as soon as it shows.
class PopoverGrabX11Test : public test_support::X11ScreenTest<test_support::WithMainLoop> {
 protected:
  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "no virtual display (Xvfb)";
    content_->resize(330, 200);
    popover_->set_content(content_.get());
  }
  void TearDown() override { PopoverWindow::set_outside_prompt_waiting(false); }

  // Whether another client can take the keyboard now (it lets go of it at once).
  static bool another_client_can_grab_the_keyboard() {
    xcb_connection_t* connection = xcb_connect(std::getenv("DISPLAY"), nullptr);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* reply =
        xcb_grab_keyboard_reply(connection,
                                xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    if (grabbed) xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    xcb_flush(connection);
    xcb_disconnect(connection);
    return grabbed;
  }

  bool show_popover() {
    popover_->show_relative_to(QRect(600, 0, 20, 20));
    return pump_until(
        [&] { return popover_->isVisible() && popover_->windowHandle()->isExposed(); });
  }

  std::unique_ptr<PopoverWindow> popover_ = std::make_unique<PopoverWindow>();
  std::unique_ptr<QWidget> content_ = std::make_unique<QWidget>();
};

TEST_F(PopoverGrabX11Test, LetsGoOfTheKeyboardWhileAnOutsidePromptWaits) {
  ASSERT_TRUE(show_popover());
  ASSERT_TRUE(pump_until([] { return !another_client_can_grab_the_keyboard(); }))
      << "the open popover holds no grab at all";

  PopoverWindow::set_outside_prompt_waiting(true);
  EXPECT_TRUE(pump_until([] { return another_client_can_grab_the_keyboard(); }))
      << "the popover kept its grab while the prompt waits";
  EXPECT_TRUE(popover_->isVisible());

  PopoverWindow::set_outside_prompt_waiting(false);
  EXPECT_TRUE(pump_until([] { return !another_client_can_grab_the_keyboard(); }))
      << "the popover did not take the keyboard again";

  // Opened while a prompt waits, it takes nothing.
  popover_->hide();
  ASSERT_TRUE(pump_until([&] { return !popover_->isVisible(); }));
  PopoverWindow::set_outside_prompt_waiting(true);
  ASSERT_TRUE(show_popover());
  EXPECT_TRUE(pump_until([] { return another_client_can_grab_the_keyboard(); }));
  popover_->hide();
}

}  // namespace
}  // namespace quorbly
