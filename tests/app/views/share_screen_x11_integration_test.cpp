#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/api/email_sender.h"
#include "app/lib/notifications.h"
#include "app/styles/stylesheets.h"
#include "app/views/popover_views/share_view_controller.h"
#include "platform/core/notification_center.h"
#include "tests/app/api/web_service_fixture.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/app/views/recording_sounds.h"
#include "tests/app/views/x11_screen_test.h"
#include "tests/support/ui/screen_harness.h"

namespace quorbly {
namespace {

using platform::ui::TokenStyle;
using platform::ui::test_support::ScreenHarness;

// The sharing screen on a virtual X11 display, typed into, pasted into and clicked as a person
// would, sending through the development server.
class ShareScreenX11Test : public test_support::X11ScreenTest<test_support::WebServiceTest> {
 protected:
  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "no virtual display (Xvfb)";
    WebServiceTest::SetUp();
    register_stylesheets();
    auto reply = server_->store().create_user("Ann", "ann@example.com", "secret1").value;
    EXPECT_FALSE(session_.authenticated(User::from_json(reply), nullptr));
    platform::core::post(UserLoggedIn);
    screencast_ = Screencast::from_json(
        server_->store()
            .create_screencast(reply["user_id"].get<std::int64_t>(), server_->base_url())
            .value);
  }

  void TearDown() override {
    if (!has_display()) return;
    WebServiceTest::TearDown();
  }

  static std::vector<std::string> shown_tokens(ShareViewController& screen) {
    std::vector<std::string> shown;
    for (int i = 0; i < screen.recipients()->number_of_tokens(); ++i)
      shown.push_back(screen.recipients()->display_string_at(i));
    return shown;
  }

  std::shared_ptr<Screencast> screencast_;
  EmailSender sender_{session_};
  test_support::RecordingAlerts alerts_;
  test_support::RecordingSounds sounds_;
};

TEST_F(ShareScreenX11Test, TypedPastedAndSentByAPerson) {
  ShareViewController screen(screencast_, *api_, session_, sender_, sounds_, alerts_);
  QWidget* window = screen.view();
  ASSERT_TRUE(show_window(window));

  click(screen.recipients());
  xdotool({"type", "--delay", "15", "Bob Builder <bob@example.com>"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(pump_until([&] { return screen.recipients()->number_of_tokens() == 1; }));
  EXPECT_EQ(shown_tokens(screen), std::vector<std::string>{"Bob Builder"});

  // Pasted with Ctrl+V: commas, semicolons and blanks between recipients.
  QApplication::clipboard()->setText("a@x.org, Carol <c@y.org>; d@z.org e@w.org, nobody");
  xdotool({"key", "ctrl+v"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(pump_until([&] { return screen.recipients()->number_of_tokens() == 6; }));
  EXPECT_EQ(shown_tokens(screen), (std::vector<std::string>{"Bob Builder", "a@x.org", "Carol",
                                                            "d@z.org", "e@w.org", "nobody"}));
  EXPECT_EQ(screen.recipients()->style_at(5), TokenStyle::invalid);

  click(screen.subject());
  xdotool({"type", "--delay", "15", "Look at this"});
  click(screen.message_text_field());
  xdotool({"type", "--delay", "15", "Two minutes."});
  ASSERT_TRUE(pump_until([&] { return screen.message_text_field()->string() == "Two minutes."; }));
  EXPECT_EQ(screen.subject()->string_value(), "Look at this");
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "share_screen_x11_form") << "\n";

  // "nobody" is no address: Send says so and sends nothing.
  click(screen.send_button());
  ASSERT_TRUE(pump_until([&] { return !alerts_.shown.empty(); }));
  EXPECT_NE(alerts_.shown[0].informative_text.find("\"nobody\""), std::string::npos);
  EXPECT_FALSE(screen.is_sending());

  // Removed with Backspace after clicking into the field's end, then sent with one double click.
  screen.recipients()->editor()->setFocus();
  xdotool({"key", "BackSpace"});
  ASSERT_TRUE(pump_until([&] { return screen.recipients()->number_of_tokens() == 5; }));
  click_at(screen.send_button()->mapToGlobal(screen.send_button()->rect().center()), 2);
  ASSERT_TRUE(pump_until([&] { return !sounds_.played.empty(); }));
  EXPECT_EQ(screen.sending_status()->string_value(), "Screencast email sent!");
  EXPECT_EQ(sounds_.played, std::vector<std::string>{"Glass"});
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "share_screen_x11_sent") << "\n";
  loop_.run_until_idle();
  int deliveries = 0;
  for (const auto& request : received())
    deliveries += request.path == "/api/emails/deliver";
  EXPECT_EQ(deliveries, 1);

  // The Link tab, chosen with a click on its tab.
  QTabBar* bar = screen.share_tabs()->tab_bar();
  const QPoint link = bar->mapToGlobal(bar->tabRect(1).center());
  xdotool(
      {"mousemove", "--sync", std::to_string(link.x()), std::to_string(link.y()), "click", "1"});
  ASSERT_TRUE(
      pump_until([&] { return screen.share_tabs()->selected_identifier() == "url_share"; }));
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "share_screen_x11_link") << "\n";
  window->hide();
}

}  // namespace
}  // namespace quorbly
