/*
 * Tests the layout of the popover screens. Each test builds one screen controller, turns its
 * widget tree into a ViewNode tree with ScreenHarness::tree, and compares that tree with a table
 * of ExpectedView rows giving each styled view's class, frame, visibility, text, font, colour,
 * image and alignment. check compares both the order of the views and each row's properties, and
 * expect_labels checks that some text fields are plain read-only labels. screenshot saves each
 * screen as a PNG on a white background. SetUp registers the stylesheets before any screen is
 * built. Tests that create a WebAPI stop its reachability notifier and wait for its queue before
 * they finish.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/email_sender.h"
#include "app/api/web_api.h"
#include "app/lib/config.h"
#include "app/lib/input_preference.h"
#include "app/models/screencast.h"
#include "app/models/user_session.h"
#include "app/styles/stylesheets.h"
#include "app/views/popover_views/auto_signin_view_controller.h"
#include "app/views/popover_views/choose_input_view_controller.h"
#include "app/views/popover_views/logged_out_view_controller.h"
#include "app/views/popover_views/no_connection_view_controller.h"
#include "app/views/popover_views/recording_view_controller.h"
#include "app/views/popover_views/share_view_controller.h"
#include "app/views/popover_views/waiting_view_controller.h"
#include "app/views/tab_container_view.h"
#include "platform/core/user_defaults.h"
#include "platform/mail/linked_mail_module.h"
#include "platform/net/linked_loopback_module.h"
#include "platform/net/reachability.h"
#include "platform/ui/appearance.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/tab_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view_geometry.h"
#include "tests/app/views/closed_service_port.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/app/views/recording_sounds.h"
#include "tests/support/child_process.h"
#include "tests/support/core/memory_url_opener.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using namespace platform::ui;
using platform::ui::test_support::ScreenHarness;
using platform::ui::test_support::UiTest;
using platform::ui::test_support::ViewNode;

// One view of a screen as its sheet places and dresses it. Frames are in the sheet's coordinates
// (y up from the parent's bottom edge), resolved against the parent.
struct ExpectedView {
  // The sheet's style name for the view, matched against ViewNode::style_name both for the order
  // check and for tree.find.
  std::string style;
  std::string class_name;
  // Compared exactly with the node's frame unless any_frame is set.
  Rect frame;
  // Compared with the node's hidden flag for every row except a root that is a window.
  bool hidden = false;
  // Always compared, so a row that never calls shows expects the view's text to be empty.
  std::string text;
  // Checked only when set, and then only by pixel size and font families.
  std::optional<Font> font;
  // When set, the view must be a TextField, or the row fails.
  std::optional<Color> text_color;
  // Empty means the image is not checked; otherwise the view must be a Button or an ImageView with
  // this image name and an image that loaded.
  std::string image;
  // Like text_color, this needs the view to be a TextField.
  std::optional<TextAlignment> alignment;

  // Each row starts with only a style, a class and a frame, and the chained setters below fill in
  // the rest.
  ExpectedView(std::string style_name, std::string class_of, Rect frame_in_parent)
      : style(std::move(style_name)), class_name(std::move(class_of)), frame(frame_in_parent) {}
  // A frame the platform decides (a tab's box, a scroll view's document area).
  bool any_frame = false;
  // Every setter returns *this, so a table row can chain them in a single expression.
  ExpectedView& placed_by_platform() {
    any_frame = true;
    return *this;
  }
  ExpectedView& is_hidden() {
    hidden = true;
    return *this;
  }
  ExpectedView& shows(std::string value) {
    text = std::move(value);
    return *this;
  }
  ExpectedView& in(Font value) {
    font = value;
    return *this;
  }
  ExpectedView& coloured(Color value) {
    text_color = value;
    return *this;
  }
  ExpectedView& with_image(std::string name) {
    image = std::move(name);
    return *this;
  }
  ExpectedView& aligned(TextAlignment value) {
    alignment = value;
    return *this;
  }
};

// A grey whose white level is zero, used as the expected colour of black label text.
const Color kBlack = Color::white(0.0);

// A text extending `label` at Helvetica 15 (the field labels).
ExpectedView field_label(const std::string& style, const std::string& text) {
  // In a 60-high field container this puts the label from y 35 to 50, above the 25-high field at y
  // 0.
  return ExpectedView(style, "TextField", {0, 35, 270, 15})
      .shows(text)
      .in(Font::named("Helvetica", 15))
      .coloured(kBlack);
}

// Rows follow the tree's depth-first order, because check compares the order. A row's frame is
// relative to the row above it that is its parent, so google_login_btn at {12, 270} lies inside
// login_view.
std::vector<ExpectedView> logged_out_view_table() {
  return {
      ExpectedView("root", "View", {0, 0, 330, 500}),
      ExpectedView("icon", "ImageView", {50, 415, 55, 44}).with_image("quorbly.icns"),
      ExpectedView("title", "TextField", {115, 420, 180, 31})
          .shows("Quorbly")
          .in(Font::named("Helvetica Neue", 25))
          .coloured(Color::hsb(0.2, 0.33, 0.21, 1.0)),
      ExpectedView("login_view", "View", {30, 60, 270, 330}),
      ExpectedView("google_login_btn", "Button", {12, 270, 246, 54})
          .with_image("Red-signin-Long-base-44dp"),
      ExpectedView("loggin_in_now", "View", {0, 260, 270, 50}).is_hidden(),
      ExpectedView("loggin_in_now_label", "TextField", {0, 0, 270, 50}).shows("Please wait..."),
      ExpectedView("or_separator", "ImageView", {0, 230, 267, 11}).with_image("or_separator"),
      ExpectedView("email_field_container", "View", {0, 170, 270, 60}),
      field_label("email_label", "Email"),
      ExpectedView("email_field", "TextField", {0, 0, 270, 25}),
      ExpectedView("password_field_container", "View", {0, 110, 270, 60}),
      field_label("password_label", "Password"),
      ExpectedView("password_field", "SecureTextField", {0, 0, 270, 25}),
      // A failure's text, empty until one comes, in the gap above the button.
      ExpectedView("login_error", "TextField", {0, 20, 270, 30}).in(Font::named("Helvetica", 12)),
      ExpectedView("login_btn", "Button", {0, 50, 270, 35})
          .shows("Sign In")
          .in(Font::named("Helvetica", 16)),
      ExpectedView("display_register_btn", "Button", {0, 0, 270, 20})
          .shows("Create New Account")
          .in(Font::named("Helvetica", 17)),
      ExpectedView("register_view", "View", {30, 30, 270, 350}).is_hidden(),
      ExpectedView("register_name_field_container", "View", {0, 300, 270, 60}),
      field_label("register_name_label", "Name"),
      ExpectedView("register_name_field", "TextField", {0, 0, 270, 25}),
      ExpectedView("register_email_field_container", "View", {0, 240, 270, 60}),
      field_label("register_email_label", "Email"),
      ExpectedView("register_email_field", "TextField", {0, 0, 270, 25}),
      ExpectedView("register_password_field_container", "View", {0, 180, 270, 60}),
      field_label("register_password_label", "Password"),
      ExpectedView("register_password_field", "SecureTextField", {0, 0, 270, 25}),
      ExpectedView("register_error", "TextField", {0, 150, 270, 30})
          .in(Font::named("Helvetica", 12)),
      ExpectedView("register_btn", "Button", {0, 115, 270, 35})
          .shows("Create New Account")
          .in(Font::named("Helvetica", 16)),
      ExpectedView("cancel_register", "Button", {0, 60, 270, 30})
          .shows("Cancel")
          .in(Font::named("Helvetica", 13)),
      ExpectedView("quit_btn", "Button", {40, 20, 250, 20})
          .shows("Quit")
          .in(Font::named("Helvetica", 13)),
  };
}

// A 200 x 200 screen: a spinner, a centred message and a link-style Cancel button.
std::vector<ExpectedView> auto_signin_table() {
  return {
      ExpectedView("root", "View", {0, 0, 200, 200}),
      ExpectedView("loading", "ProgressIndicator", {86, 110, 27, 27}),
      ExpectedView("message", "TextField", {0, 70, 200, 30})
          .shows("Signing in...")
          .coloured(kBlack)
          .aligned(TextAlignment::center),
      ExpectedView("cancel_btn", "Button", {50, 35, 100, 20})
          .shows("Cancel")
          .in(Font::named("Helvetica", 14)),
  };
}

// The message contains the configured host, so the caller must set the hostname before the sheet
// first reads it.
std::vector<ExpectedView> no_connection_table(const std::string& host) {
  return {
      ExpectedView("root", "View", {0, 0, 200, 200}),
      ExpectedView("message", "TextField", {20, 100, 160, 50})
          .shows("Lost connection to " + host)
          .coloured(kBlack)
          .aligned(TextAlignment::center),
      ExpectedView("quit_btn", "Button", {75, 20, 50, 20})
          .shows("Quit")
          .in(Font::named("Helvetica", 13)),
  };
}

std::vector<ExpectedView> choose_input_table() {
  // A mid grey (brightness 0.34) for the header title.
  const Color grey = Color::hsb(0.0, 0.0, 0.34, 1.0);
  return {
      ExpectedView("root", "View", {0, 0, 330, 280}),
      ExpectedView("popover_header", "ImageView", {0, 280 - 57, 330, 57}).with_image("top_bg"),
      ExpectedView("back_to_idle_button", "Button", {13, 18, 25, 25}).with_image("back"),
      ExpectedView("title", "TextField", {330 * 0.5 - 100, 0, 210, 40})
          .shows("Audio and video")
          .in(Font::named("Helvetica Light", 17))
          .coloured(grey)
          .aligned(TextAlignment::center),
      ExpectedView("audio_input_img", "ImageView", {60, 183, 24, 22}).with_image("microphone"),
      ExpectedView("audio_input_popup", "PopUpButton", {105, 180, 170, 25}).shows("Twin"),
      ExpectedView("webcam_input_label", "ImageView", {60, 143, 24, 22}).with_image("webcam"),
      ExpectedView("webcam_input_popup", "PopUpButton", {105, 140, 170, 25})
          .shows("Webcam coming soon"),
      ExpectedView("screen_input_img", "ImageView", {60, 103, 24, 22}).with_image("recording_area"),
      ExpectedView("select_area_btn", "Button", {100, 100, 178, 25}).shows("Full Screen"),
      ExpectedView("start_recording", "Button", {100, 45, 150, 25}).shows("Start Recording"),
  };
}

// The label text depends on the state the controller is given, so the table takes it as a
// parameter.
std::vector<ExpectedView> waiting_table(const std::string& text) {
  return {
      ExpectedView("root", "View", {0, 0, 200, 200}),
      ExpectedView("loading", "ProgressIndicator", {87, 100, 27, 27}),
      ExpectedView("waiting_label", "TextField", {20, 60, 160, 30})
          .shows(text)
          .aligned(TextAlignment::center),
  };
}

std::vector<ExpectedView> recording_table() {
  return {
      ExpectedView("root", "View", {0, 0, 330, 200}),
      ExpectedView("popover_header", "ImageView", {0, 200 - 57, 330, 57}).with_image("top_bg"),
      ExpectedView("time_label", "TextField", {330 * 0.5 - 50, 8, 100, 40})
          .shows("00:00")
          .in(Font::named("Helvetica", 24))
          .coloured(Color::hsb(0.0, 0.0, 0.34, 1.0))
          .aligned(TextAlignment::center),
      // At 450 - 60 in a screen 200 high, as the sheet places it.
      ExpectedView("time_left_indicator", "LevelIndicator", {0, 390, 330, 10}),
      ExpectedView("pause_resume_recording", "Button", {330 * 0.33 - 40, 70, 80, 40})
          .shows("Pause"),
      ExpectedView("stop_recording", "Button", {330 * 0.66 - 40, 70, 80, 40}).shows("Stop"),
  };
}

// A fixture shared by all screen tests. It gives them a user session, a test event loop, the
// comparison helpers and the screenshot helper.
class PopoverScreensLayoutTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Runs before the stylesheets are registered and before any test creates an API client or a
    // screen.
    test_support::use_closed_service_port();
    // The tables describe what the sheets set, so the sheets must be registered before any view()
    // builds a screen.
    register_stylesheets();
  }
  void TearDown() override {
    // Undoes Config::set_settings, which NoConnectionScreen calls, so later tests see the build
    // settings again.
    Config::restore_build_settings();
    UiTest::TearDown();
  }

  // Built from whatever UserDefaults::standard() answers when the fixture is constructed, which is
  // before SetUp runs.
  UserSession session_{platform::core::UserDefaults::standard()};

  // Every view of the table is there, in the order of the tree, and looks as the table says.
  void check(const ViewNode& tree, const std::vector<ExpectedView>& table) {
    // Every styled node is collected, so a styled view that the table lacks, or a missing or
    // misplaced one, makes the order differ.
    std::vector<std::string> order;
    collect_styles(tree, order);
    std::vector<std::string> expected_order;
    for (const ExpectedView& row : table)
      expected_order.push_back(row.style);
    // EXPECT rather than ASSERT, so each row's own checks still run and show which view differs.
    EXPECT_EQ(order, expected_order);
    for (const ExpectedView& row : table) {
      SCOPED_TRACE(row.style);
      const ViewNode* node = tree.find(row.style);
      // An ASSERT here returns from check, so the rows after a missing view are not examined.
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->class_name, row.class_name);
      if (!row.any_frame) {
        EXPECT_EQ(node->frame, row.frame);
      }
      // The root is a window nobody has shown yet: hidden means nothing there.
      if (!node->widget->isWindow()) {
        EXPECT_EQ(node->hidden, row.hidden);
      }
      EXPECT_EQ(node->text, row.text);
      if (row.font) {
        // Appearance::font turns the table's Font into the QFont the platform would apply. Weight
        // and style are not compared.
        QFont expected = Appearance::font(*row.font);
        EXPECT_EQ(node->widget->font().pixelSize(), expected.pixelSize());
        EXPECT_EQ(node->widget->font().families(), expected.families());
      }
      // Null for any view that is not a TextField. That matters only for rows that expect a colour
      // or an alignment.
      auto* field = dynamic_cast<const TextField*>(node->widget);
      if (row.text_color) {
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text_color(), *row.text_color);
      }
      if (row.alignment) {
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->alignment(), *row.alignment);
      }
      if (!row.image.empty()) {
        // A Button's image is checked before an ImageView's. Any other class that a row gives an
        // image fails.
        if (auto* button = dynamic_cast<const Button*>(node->widget)) {
          EXPECT_EQ(button->image_name(), row.image);
          EXPECT_FALSE(button->image().isNull());
        } else if (auto* image = dynamic_cast<const ImageView*>(node->widget)) {
          EXPECT_EQ(image->image_name(), row.image);
          EXPECT_FALSE(image->image().isNull());
        } else {
          ADD_FAILURE() << "no image view";
        }
      }
    }
    // Runs once after all rows, so a style message logged at any point while the screen was built
    // counts.
    EXPECT_FALSE(logged("Style")) << "the sheet has a key or value the views do not take";
  }

  // A list row's own views are the row's tests' business.
  static void collect_styles(const ViewNode& node, std::vector<std::string>& order) {
    // Nodes without a style name are still walked, so their styled descendants are listed at their
    // depth-first position.
    if (!node.style_name.empty()) order.push_back(node.style_name);
    // The row view itself is listed, as share_view_table expects, but nothing below it is.
    if (node.class_name.ends_with("ScreencastRowView")) return;
    for (const ViewNode& child : node.children)
      collect_styles(child, order);
  }

  // A white background (the popover's) for the screenshot; answers the saved picture.
  static QImage screenshot(QWidget* root, const std::string& name) {
    // Filling with a white Window colour makes the saved picture show a white background wherever
    // nothing else is painted.
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::white);
    root->setPalette(palette);
    // Returns the path that save_png wrote to.
    std::string png = ScreenHarness::save_png(root, name);
    // Prints the widget dump next to the path, so a failing run shows the tree it drew.
    std::cout << ScreenHarness::dump(root) << "screenshot: " << png << "\n";
    // Reloaded from the file, so tests check the size and pixels of the picture that was actually
    // saved.
    return QImage(QString::fromStdString(png));
  }

  // Tests advance this loop's clock to drive timers and spin it with run_until until a condition
  // holds.
  platform::core::TestEventLoop loop_;
};

// Text fields that extend `label` are plain texts.
void expect_labels(const ViewNode& tree, const std::vector<std::string>& styles) {
  // Each listed style must exist as a TextField without bezel, background, editing or selection.
  // Tests use this on text that is shown but not typed into.
  for (const std::string& style : styles) {
    SCOPED_TRACE(style);
    const ViewNode* node = tree.find(style);
    ASSERT_NE(node, nullptr);
    auto* field = dynamic_cast<const TextField*>(node->widget);
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->is_bezeled());
    EXPECT_FALSE(field->draws_background());
    EXPECT_FALSE(field->is_editable());
    EXPECT_FALSE(field->is_selectable());
  }
}

TEST_F(PopoverScreensLayoutTest, SignInScreen) {
  WebAPI api(session_);
  test_support::RecordingAlerts alerts;
  platform::core::MemoryUrlOpener browser;
  // The Google sign-in gets an in-memory URL opener in place of a browser, together with a linked
  // loopback module.
  LoggedOutViewController screen(
      api, session_, alerts,
      LoggedOutViewController::google_sign_in(
          browser, std::make_shared<platform::net::LinkedLoopbackModule>()));
  QWidget* root = screen.view();
  ViewNode tree = ScreenHarness::tree(root);
  check(tree, logged_out_view_table());
  expect_labels(tree, {"title", "loggin_in_now_label", "email_label", "password_label",
                       "register_name_label", "register_email_label", "register_password_label"});
  // The input fields, unlike the labels, must be editable and show a line edit.
  for (TextField* field :
       {screen.email_field(), screen.password_field(), screen.register_name_field(),
        screen.register_email_field(), screen.register_password_field()}) {
    EXPECT_TRUE(field->is_editable());
    EXPECT_TRUE(field->shows_line_edit());
  }
  // Both password fields hide what is typed, while the email field shows it.
  EXPECT_EQ(screen.password_field()->line_edit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(screen.register_password_field()->line_edit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(screen.email_field()->line_edit()->echoMode(), QLineEdit::Normal);
  EXPECT_FALSE(screen.google_login_btn()->is_bordered());
  EXPECT_EQ(screen.google_login_btn()->image_position(), ImagePosition::image_only);
  EXPECT_EQ(screen.login_btn()->bezel_style(), BezelStyle::regular_square);
  EXPECT_TRUE(screen.login_btn()->is_bordered());
  // The Create New Account and Quit buttons are drawn as borderless inline links.
  for (Button* link : {screen.display_register_btn(), screen.quit_btn()}) {
    EXPECT_FALSE(link->is_bordered());
    EXPECT_EQ(link->bezel_style(), BezelStyle::inline_bezel);
  }
  // The 330 x 500 screen in Qt's coordinates: the sign-in pane's top at 500 - 390.
  EXPECT_EQ(screen.login_view()->geometry(), QRect(30, 110, 270, 330));
  // Quit's sheet frame is y 20, height 20, so its top is at 40 from the bottom, which is Qt y 500
  // - 40 = 460.
  EXPECT_EQ(screen.quit_btn()->geometry(), QRect(40, 460, 250, 20));

  QImage picture = screenshot(root, "sign_in_screen");
  ASSERT_EQ(picture.size(), QSize(330, 500));
  // The Google button's red and the Sign In button's bezel are drawn.
  QColor google = picture.pixelColor(30 + 12 + 123, 500 - 330 - 60 + 30);
  // Red must exceed green by more than 40, which separates the drawn red button from the white
  // background.
  EXPECT_GT(google.red(), google.green() + 40) << google.name().toStdString();

  // Swaps the panes, so the second screenshot shows the registration form and the visibility
  // checks below hold.
  screen.display_register();
  screenshot(root, "sign_in_screen_registration");
  EXPECT_TRUE(screen.login_view()->isHidden());
  EXPECT_FALSE(screen.register_view()->isHidden());

  // Lets a probe of the host under way finish before the client goes.
  api.reachability()->stop_notifier();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The block only sets the shared flag. run_until spins the test loop until it has run, and the
  // shared_ptr keeps the flag alive for the block.
  api.reachability()->queue().async([done] { *done = true; });
  loop_.run_until([&done] { return done->load(); });
}

TEST_F(PopoverScreensLayoutTest, AutomaticSignInScreen) {
  AutoSigninViewController screen(session_);
  QWidget* root = screen.view();
  ViewNode tree = ScreenHarness::tree(root);
  check(tree, auto_signin_table());
  expect_labels(tree, {"message"});
  // The spinner is expected to be animating before the screen is shown.
  EXPECT_EQ(screen.loading()->style(), ProgressIndicatorStyle::spinning);
  EXPECT_TRUE(screen.loading()->is_animating());
  EXPECT_FALSE(screen.cancel_btn()->is_bordered());
  EXPECT_EQ(screen.cancel_btn()->bezel_style(), BezelStyle::inline_bezel);
  root->show();  // the spinner turns while shown
  // One second of loop time gives the shown spinner's timer time to move its phase above zero.
  loop_.advance_seconds(1.0);
  EXPECT_GT(screen.loading()->animation_phase(), 0);
  EXPECT_TRUE(screen.loading()->is_animating());
  QImage picture = screenshot(root, "automatic_sign_in_screen");
  ASSERT_EQ(picture.size(), QSize(200, 200));
}

TEST_F(PopoverScreensLayoutTest, NoConnectionScreen) {
  // The sheet reads the host's name when it is first used.
  auto settings = Config::settings();
  settings.production_hostname = "service.example.com";
  Config::set_settings(settings);
  register_stylesheets();
  test_support::RecordingAlerts alerts;
  NoConnectionViewController screen(alerts);
  QWidget* root = screen.view();
  ViewNode tree = ScreenHarness::tree(root);
  check(tree, no_connection_table("service.example.com"));
  expect_labels(tree, {"message"});
  EXPECT_FALSE(screen.quit_btn()->is_bordered());
  EXPECT_EQ(screen.quit_btn()->bezel_style(), BezelStyle::inline_bezel);
  EXPECT_EQ(screen.quit_btn()->focusPolicy(), Qt::NoFocus);
  QImage picture = screenshot(root, "no_connection_screen");
  ASSERT_EQ(picture.size(), QSize(200, 200));
}

TEST_F(PopoverScreensLayoutTest, InputChoiceScreen) {
  // A fresh defaults file in a temporary directory becomes the standard defaults, and the test
  // clears it at the end.
  auto defaults = std::make_shared<platform::core::UserDefaults>(
      quorbly::test_support::make_temp_dir("input-layout") / "defaults.json", "com.example.Test");
  platform::core::UserDefaults::set_standard(defaults);
  InputPreference preference(
      *defaults,
      [] {
        // Two audio devices share the name "Twin" but have different ids "a" and "b". The video
        // list is empty, and the webcam popup is expected to be disabled.
        return std::vector<platform::media::AudioDevice>{{"a", "Twin"}, {"b", "Twin"}};
      },
      [] { return std::vector<InputPreference::VideoDevice>{}; });
  // The fourth argument supplies a 1920 x 1080 screen size. The table expects the area button to
  // read "Full Screen".
  ChooseInputViewController screen(
      preference, [] {}, {},
      [] {
        return Size{1920, 1080};
      });
  QWidget* root = screen.view();
  ViewNode tree = ScreenHarness::tree(root);
  check(tree, choose_input_table());
  expect_labels(tree, {"title"});
  EXPECT_EQ(screen.select_area_btn()->bezel_style(), BezelStyle::rounded);
  EXPECT_EQ(screen.start_recording_btn()->bezel_style(), BezelStyle::rounded);
  EXPECT_TRUE(screen.audio_input()->autoenables_items());
  EXPECT_FALSE(screen.webcam_input()->isEnabled());
  QImage picture = screenshot(root, "input_choice_screen");
  ASSERT_EQ(picture.size(), QSize(330, 280));
  platform::core::UserDefaults::set_standard(nullptr);
}

TEST_F(PopoverScreensLayoutTest, WaitingScreen) {
  // Each state gets its own controller, tree and screenshot, and the state names the picture's
  // file.
  for (const auto& [state, text] : std::vector<std::pair<std::string, std::string>>{
           {"starting_recording", "Starting recording..."},
           {"stopping_recording", "Wrapping up..."}}) {
    SCOPED_TRACE(state);
    // The init-capture gives the closure its own copy of the state string, which the controller
    // asks for.
    WaitingViewController screen([state = state] { return state; });
    QWidget* root = screen.view();
    ViewNode tree = ScreenHarness::tree(root);
    check(tree, waiting_table(text));
    expect_labels(tree, {"waiting_label"});
    EXPECT_EQ(screen.loading()->style(), ProgressIndicatorStyle::spinning);
    EXPECT_TRUE(screen.loading()->is_animating());
    QImage picture = screenshot(root, "waiting_screen_" + state);
    ASSERT_EQ(picture.size(), QSize(200, 200));
  }
}

TEST_F(PopoverScreensLayoutTest, RecordingScreen) {
  // The first callback reports 754.2 seconds elapsed. 754 = 12 * 60 + 34, so the label is expected
  // to read 12:34 after a refresh.
  RecordingViewController screen(RecordingViewController::Recording{
      [] { return std::optional<double>(754.2); }, [] {}, nullptr});
  QWidget* root = screen.view();
  ViewNode tree = ScreenHarness::tree(root);
  check(tree, recording_table());
  expect_labels(tree, {"time_label"});
  for (Button* button : {screen.pause_resume_button(), screen.stop_button()})
    EXPECT_EQ(button->bezel_style(), BezelStyle::rounded);
  // The autoresizing masks hold pause to the left of the middle and stop to the right of it.
  EXPECT_EQ(ViewGeometry::autoresizing_mask(screen.pause_resume_button()),
            autoresizing::fixed_middle_left);
  EXPECT_EQ(ViewGeometry::autoresizing_mask(screen.stop_button()),
            autoresizing::fixed_middle_right);
  root->show();  // refreshed while shown
  // A tenth of a second of loop time lets the shown screen's refresh replace the initial 00:00.
  loop_.advance_seconds(0.1);
  EXPECT_EQ(screen.time_label()->string_value(), "12:34");
  QImage picture = screenshot(root, "recording_screen");
  ASSERT_EQ(picture.size(), QSize(330, 200));
}

// The sharing screen as its sheet places it, before the tab view fits its tabs' views into its
// box: the tab containers measure against the tab view.
std::vector<ExpectedView> share_view_table() {
  // A lighter grey (brightness 0.48) for the privacy note.
  const Color grey = Color::hsb(0.0, 0.0, 0.48, 1.0);
  return {
      ExpectedView("root", "View", {0, 0, 330, 450}),
      // Beneath the tabs, whose bar its frame reaches over.
      ExpectedView("screencast_row_view", "ShareScreencastRowView", {0, 160, 330, 250}),
      ExpectedView("share_tabs", "TabView", {0, 0, 330, 195}),
      ExpectedView("email_share_tab_view", "TabContainerView", {16, 30, 298, 155}),
      ExpectedView("recipients", "TokenField", {0, 0, 243, 27})
          .in(Font::user(13.0))
          .shows("0 tokens"),
      ExpectedView("subject", "TextField", {0, 35, 298, 27}).in(Font::user(13.0)),
      ExpectedView("message_scroll_view", "ScrollView", {0, 70, 298, 80}),
      ExpectedView("message", "TextView", {}).placed_by_platform().in(Font::user(13.0)),
      ExpectedView("send_button", "Button", {241, 0, 60, 27}).shows("Send"),
      ExpectedView("url_share_container", "TabContainerView", {}).placed_by_platform().is_hidden(),
      ExpectedView("url_field", "TextField", {15, 20, 280, 20})
          .shows("https://watch.example.com/s/abc123")
          .in(Font::user(12.0))
          .aligned(TextAlignment::center),
      ExpectedView("copy_url_button", "Button", {90, 50, 130, 30}).shows("Copy Link"),
      ExpectedView("lock_icon", "ImageView", {40, 100, 26, 30}).with_image("lock_icon"),
      ExpectedView("private_description", "TextField", {80, 100, 200, 30})
          .shows("Your video is private but can be seen\nby anyone you share the link with")
          .in(Font::named("Helvetica", 11))
          .coloured(grey),
      ExpectedView("sending_email_tab_view", "TabContainerView", {16, 30, 298, 410}).is_hidden(),
      ExpectedView("sending_email_spinner", "ProgressIndicator", {136, 30, 27, 27}),
      ExpectedView("check_mark", "ImageView", {134, 30, 32, 32})
          .with_image("check_mark")
          .is_hidden(),
      ExpectedView("error_icon", "ImageView", {133, 30, 34, 34})
          .with_image("error_icon")
          .is_hidden(),
      ExpectedView("sending_status", "TextField", {0, 70, 298, 35})
          .coloured(kBlack)
          .aligned(TextAlignment::center),
      ExpectedView("try_again_button", "Button", {114, 110, 70, 30}).shows("Back").is_hidden(),
      ExpectedView("popover_header", "ImageView", {0, 393, 330, 57}).with_image("top_bg"),
      ExpectedView("back_to_idle_button", "Button", {13, 18, 25, 25}).with_image("back"),
      ExpectedView("title", "TextField", {65, 0, 200, 40})
          .shows("Share Video")
          .in(Font::named("Helvetica Light", 17))
          .coloured(Color::hsb(0.0, 0.0, 0.34, 1.0))
          .aligned(TextAlignment::center),
  };
}

TEST_F(PopoverScreensLayoutTest, SharingScreen) {
  WebAPI api(session_);
  EmailSender sender(session_, std::make_shared<platform::mail::LinkedMailModule>());
  test_support::RecordingSounds sounds;
  test_support::RecordingAlerts alerts;
  auto screencast = std::make_shared<Screencast>();
  screencast->set_public_watch_url("https://watch.example.com/s/abc123");
  {
    // Scoped so that the screen is destroyed before the API's reachability notifier is stopped
    // below.
    ShareViewController screen(screencast, api, session_, sender, sounds, alerts);
    QWidget* root = screen.view();
    ViewNode tree = ScreenHarness::tree(root);
    check(tree, share_view_table());
    expect_labels(tree, {"title", "sending_status", "private_description"});
    // Inside the tabs y counts down from the top.
    EXPECT_TRUE(screen.email_share_tab_view()->is_flipped());
    // The sheet's y of 35 appears unchanged as Qt's top y, because the container counts down from
    // its top.
    EXPECT_EQ(screen.subject()->geometry().topLeft(), QPoint(0, 35));
    EXPECT_EQ(screen.share_tabs()->selected_identifier(), "email_share");
    EXPECT_EQ(screen.share_tabs()->tab_bar()->tabText(0), "Email");
    EXPECT_EQ(screen.share_tabs()->tab_bar()->tabText(1), "Link");
    EXPECT_EQ(screen.recipients()->editor()->placeholderText(), "Type to add recipients..");
    EXPECT_EQ(screen.subject()->line_edit()->placeholderText(), "Subject");
    // A newline, a comma or a semicolon ends a recipient token.
    EXPECT_EQ(screen.recipients()->tokenizing_characters(), U"\n,;");
    EXPECT_EQ(screen.recipients()->delegate(), &screen);
    EXPECT_EQ(screen.send_button()->bezel_style(), BezelStyle::rounded);
    EXPECT_EQ(screen.sending_email_spinner()->style(), ProgressIndicatorStyle::spinning);
    EXPECT_FALSE(screen.message_text_field()->is_rich_text());
    EXPECT_FALSE(screen.message_text_field()->is_field_editor());
    EXPECT_FALSE(screen.url_field()->is_editable());
    EXPECT_TRUE(screen.url_field()->is_selectable());
    // No recipient or message has been entered, so the screen should not count as composing.
    EXPECT_FALSE(screen.is_composing());
    EXPECT_EQ(screen.screencast_row_view()->screencast(), screencast);
    QImage picture = screenshot(root, "share_screen_form");
    ASSERT_EQ(picture.size(), QSize(330, 450));
    // Shown, the tab view puts the selected tab's view in its box; the form's fields that follow
    // the width grow with it.
    const QRect box = screen.share_tabs()->item_view_rect();
    EXPECT_EQ(screen.email_share_tab_view()->geometry(), box);
    EXPECT_EQ(screen.subject()->width(), box.width());
    // The recipients field keeps its 243 width from the sheet, unlike the subject, which follows
    // the box.
    EXPECT_EQ(screen.recipients()->width(), 243);
    // The message view fills its parent exactly.
    EXPECT_EQ(screen.message_text_field()->parentWidget()->rect(),
              screen.message_text_field()->geometry());
    // Selecting the Link tab moves its container into the same box and hides the email form.
    screen.share_tabs()->select_tab_view_item("url_share");
    screenshot(root, "share_screen_link_tab");
    EXPECT_EQ(screen.url_field()->parentWidget()->geometry(), box);
    EXPECT_TRUE(screen.email_share_tab_view()->isHidden());
  }
  // The same wait as in SignInScreen: the notifier is stopped, and the loop spins until a marker
  // queued on the reachability queue has run.
  api.reachability()->stop_notifier();
  auto done = std::make_shared<std::atomic<bool>>(false);
  api.reachability()->queue().async([done] { *done = true; });
  loop_.run_until([&done] { return done->load(); });
}

}  // namespace
}  // namespace quorbly
