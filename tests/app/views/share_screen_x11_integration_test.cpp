/*
 * Drives the sharing screen through a real X server, with xdotool typing, pasting and clicking,
 * then checks what the screen showed and what the development server received. The fixture skips
 * every test when no virtual display is found. Otherwise it creates a user on the server, hands it
 * to the session, posts UserLoggedIn and builds a screencast owned by that user. Each test gives
 * that screencast to a ShareViewController along with the recording alert and sound sinks. Keys
 * and clicks reach the X server asynchronously, so each action is followed by pump_until on a
 * visible effect before the next step relies on it. Screenshots are saved as PNGs and their paths
 * printed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/api/email_sender.h"
#include "app/lib/notifications.h"
#include "app/models/screencast.h"
#include "app/styles/stylesheets.h"
#include "app/views/popover_views/share_view_controller.h"
#include "platform/core/notification_center.h"
#include "platform/mail/linked_mail_module.h"
#include "platform/ui/tab_view.h"
#include "platform/ui/text_view.h"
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
    // Skipping here also skips the base SetUp, so TearDown must check the same condition before
    // tearing the base down.
    if (!has_display()) GTEST_SKIP() << "no virtual display (Xvfb)";
    WebServiceTest::SetUp();
    register_stylesheets();
    auto reply = server_->store().create_user("Ann", "ann@example.com", "secret1").value;
    EXPECT_FALSE(session_.authenticated(User::from_json(reply), nullptr));
    // No sign-in screen runs in these tests, so the notice that a user is logged in is posted by
    // hand.
    platform::core::post(UserLoggedIn);
    // The screencast belongs to the new user's id, read from the store's reply, and uses the
    // server's base URL.
    screencast_ = Screencast::from_json(
        server_->store()
            .create_screencast(reply["user_id"].get<std::int64_t>(), server_->base_url())
            .value);
  }

  void TearDown() override {
    // Without a display the base SetUp never ran, so there is nothing to tear down.
    if (!has_display()) return;
    WebServiceTest::TearDown();
  }

  // Returns the labels in field order. A token typed as a name with an address in angle brackets
  // shows only the name, as the tests expect.
  static std::vector<std::string> shown_tokens(ShareViewController& screen) {
    std::vector<std::string> shown;
    for (int i = 0; i < screen.recipients()->number_of_tokens(); ++i)
      shown.push_back(screen.recipients()->display_string_at(i));
    return shown;
  }

  std::shared_ptr<Screencast> screencast_;
  // Uses the base fixture's session, which is built before this member because base classes are
  // constructed first.
  EmailSender sender_{session_, std::make_shared<platform::mail::LinkedMailModule>()};
  test_support::RecordingAlerts alerts_;
  test_support::RecordingSounds sounds_;
};

TEST_F(ShareScreenX11Test, TypedPastedAndSentByAPerson) {
  ShareViewController screen(screencast_, *api_, session_, sender_, sounds_, alerts_);
  QWidget* window = screen.view();
  ASSERT_TRUE(show_window(window));

  // A real click gives the field focus, so the typed keys reach its editor.
  click(screen.recipients());
  xdotool({"type", "--delay", "15", "Bob Builder <bob@example.com>"});
  xdotool({"key", "Return"});
  // Return turns the typed text into a token. Waiting for the count keeps the next step from
  // racing the X server.
  ASSERT_TRUE(pump_until([&] { return screen.recipients()->number_of_tokens() == 1; }));
  EXPECT_EQ(shown_tokens(screen), std::vector<std::string>{"Bob Builder"});

  // Pasted with Ctrl+V: commas, semicolons and blanks between recipients.
  QApplication::clipboard()->setText("a@x.org, Carol <c@y.org>; d@z.org e@w.org, nobody");
  // The pasted line yields five tokens, one per recipient, which makes 6 with the first. A name
  // followed by an address in angle brackets stays one token.
  xdotool({"key", "ctrl+v"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(pump_until([&] { return screen.recipients()->number_of_tokens() == 6; }));
  EXPECT_EQ(shown_tokens(screen), (std::vector<std::string>{"Bob Builder", "a@x.org", "Carol",
                                                            "d@z.org", "e@w.org", "nobody"}));
  // Index 5 is the entry without an at sign. The field keeps it, but marks it invalid.
  EXPECT_EQ(screen.recipients()->style_at(5), TokenStyle::invalid);

  click(screen.subject());
  xdotool({"type", "--delay", "15", "Look at this"});
  click(screen.message_text_field());
  xdotool({"type", "--delay", "15", "Two minutes."});
  // Waiting on the message field is enough for the subject too, because the subject's keys were
  // sent first and arrive in order.
  ASSERT_TRUE(pump_until([&] { return screen.message_text_field()->string() == "Two minutes."; }));
  EXPECT_EQ(screen.subject()->string_value(), "Look at this");
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "share_screen_x11_form") << "\n";

  // "nobody" is no address: Send says so and sends nothing.
  click(screen.send_button());
  // The alert names the invalid token in quotes, and is_sending stays false, so nothing went out.
  ASSERT_TRUE(pump_until([&] { return !alerts_.shown.empty(); }));
  EXPECT_NE(alerts_.shown[0].informative_text.find("\"nobody\""), std::string::npos);
  EXPECT_FALSE(screen.is_sending());

  // Removed with Backspace after clicking into the field's end, then sent with one double click.
  screen.recipients()->editor()->setFocus();
  // With focus on the editor, BackSpace removes the last token, the invalid one, leaving 5.
  xdotool({"key", "BackSpace"});
  ASSERT_TRUE(pump_until([&] { return screen.recipients()->number_of_tokens() == 5; }));
  // A double click on the button's centre. The delivery count below shows that the second click
  // sends nothing more.
  click_at(screen.send_button()->mapToGlobal(screen.send_button()->rect().center()), 2);
  // The sound is played once sending has finished.
  ASSERT_TRUE(pump_until([&] { return !sounds_.played.empty(); }));
  EXPECT_EQ(screen.sending_status()->string_value(), "Screencast email sent!");
  EXPECT_EQ(sounds_.played, std::vector<std::string>{"Glass"});
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "share_screen_x11_sent") << "\n";
  // Lets any queued work run, so that a second delivery, had one been sent, would be counted.
  loop_.run_until_idle();
  int deliveries = 0;
  for (const auto& request : received())
    deliveries += request.path == "/api/emails/deliver";
  // Two clicks, one request to the deliver endpoint.
  EXPECT_EQ(deliveries, 1);

  // The Link tab, chosen with a click on its tab.
  QTabBar* bar = screen.share_tabs()->tab_bar();
  // Tab index 1 is the link tab. Its centre is mapped to screen coordinates for xdotool.
  const QPoint link = bar->mapToGlobal(bar->tabRect(1).center());
  // --sync makes mousemove wait until the pointer has arrived before the click is sent.
  xdotool(
      {"mousemove", "--sync", std::to_string(link.x()), std::to_string(link.y()), "click", "1"});
  // The identifier confirms that the click selected the second tab.
  ASSERT_TRUE(
      pump_until([&] { return screen.share_tabs()->selected_identifier() == "url_share"; }));
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "share_screen_x11_link") << "\n";
  window->hide();
}

// The one-line recipients field with more recipients than fit: each one can be reached, seen,
// checked and removed with the keys and the mouse.
TEST_F(ShareScreenX11Test, EarlierRecipientsAreReachedWithKeysAndClicks) {
  ShareViewController screen(screencast_, *api_, session_, sender_, sounds_, alerts_);
  QWidget* window = screen.view();
  ASSERT_TRUE(show_window(window));
  platform::ui::TokenField* field = screen.recipients();
  // A token counts as seen only when its whole rectangle lies inside the field's rectangle.
  auto seen = [&](int index) { return field->rect().contains(field->token_rect(index)); };
  // Sends one key, then waits for its effect. The result is pump_until's, so the callers can
  // assert on it.
  auto press = [&](const std::string& key, const std::function<bool()>& done) {
    xdotool({"key", key});
    return pump_until(done);
  };

  click(field);
  // The trailing comma ends the sixth address, so no Return is needed to make it a token.
  xdotool({"type", "--delay", "15",
           "ann@x.org, bob@x.org, cy@x.org, dee@x.org, eve@x.org, "
           "fay@x.org,"});
  ASSERT_TRUE(pump_until([&] { return field->number_of_tokens() == 6; }));
  EXPECT_FALSE(seen(0));  // the line shows the latest ones and the caret
  // The editor, which holds the caret, stays wholly inside the field.
  EXPECT_TRUE(field->rect().contains(field->editor()->geometry()));
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "share_recipients_x11_end")
            << "\n";

  // Home selects the first token and scrolls it into view.
  ASSERT_TRUE(press("Home", [&] { return field->selected_token() == 0; }));
  EXPECT_TRUE(seen(0));
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "share_recipients_x11_home")
            << "\n";
  ASSERT_TRUE(press("Right", [&] { return field->selected_token() == 1; }));
  ASSERT_TRUE(press("Right", [&] { return field->selected_token() == 2; }));
  EXPECT_TRUE(seen(2));
  ASSERT_TRUE(press("Left", [&] { return field->selected_token() == 1; }));
  // Delete removes the selected token, index 1, and the other five keep their order.
  ASSERT_TRUE(press("Delete", [&] { return field->number_of_tokens() == 5; }));
  EXPECT_EQ(shown_tokens(screen), (std::vector<std::string>{"ann@x.org", "cy@x.org", "dee@x.org",
                                                            "eve@x.org", "fay@x.org"}));

  // End goes back to the caret; Left from it reaches the last recipient, Right goes back.
  ASSERT_TRUE(press("End", [&] { return field->selected_token() == -1; }));
  // With no token selected, the editor is scrolled back into view.
  EXPECT_TRUE(field->rect().contains(field->editor()->geometry()));
  // From the caret, Left selects the last token: index 4 of five.
  ASSERT_TRUE(press("Left", [&] { return field->selected_token() == 4; }));
  // -1 means that no token is selected and the caret is back.
  ASSERT_TRUE(press("Right", [&] { return field->selected_token() == -1; }));

  // A click on the recipient cut off at the line's start selects it and brings it into sight.
  int cut = -1;
  // Finds the first token whose right edge passes 4 pixels, the inset used below. Every token
  // before it ends inside that inset, out of sight.
  for (int i = 0; i < field->number_of_tokens() && cut < 0; ++i) {
    if (field->token_rect(i).right() > 4) cut = i;
  }
  // If index 0 were the first to pass the inset, nothing would have been scrolled off.
  ASSERT_GE(cut, 1) << "the first recipients are out of sight";
  // Clicks the visible part of that token, within a 4-pixel margin on each side, so the click
  // lands on the token and not beside it.
  const QRect shown = field->token_rect(cut).intersected(field->rect().adjusted(4, 0, -4, 0));
  click_at(field->mapToGlobal(shown.center()));
  // The clicked token becomes selected and is scrolled fully into view.
  ASSERT_TRUE(pump_until([&] { return field->selected_token() == cut; }));
  EXPECT_TRUE(seen(cut));
  // BackSpace removes the selected token, taking the count from five to four.
  ASSERT_TRUE(press("BackSpace", [&] { return field->number_of_tokens() == 4; }));
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "share_recipients_x11_removed")
            << "\n";
  window->hide();
}

}  // namespace
}  // namespace quorbly
