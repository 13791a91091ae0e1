/*
 * Tests the shared `label`, `layout` and `general_styles` sheets through a small sample screen.
 * The screen builds the header band with `popover_header` and fills it from a block, and the
 * fixture registers the app's sheets and defines the screen's own sheet, which imports the shared
 * ones. The tests check the label look and the header's frame, image, button and resizing. Frames
 * use a bottom-left origin, so each is checked against the Qt geometry it turns into. A screenshot
 * test and a test of a back button that outlives its screen follow.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include <QTest>

#include "app/styles/stylesheets.h"
#include "app/views/layout.h"
#include "platform/ui/appearance.h"
#include "platform/ui/button.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_builder.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/view_geometry.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using namespace platform::ui;
using platform::ui::test_support::ScreenHarness;
using platform::ui::test_support::UiTest;

// A small screen made of the shared sheets: the header band with its back button and a title,
// and a text below, both extending `label`; its own sheet only places them.
class SampleScreen : public ViewController, public Layout {
 public:
  // The name given to ViewController is the one the fixture's sheet is defined under, which links
  // the screen to its styles.
  explicit SampleScreen(bool back_button)
      : ViewController("sample_screen"), back_button_(back_button) {}

  int back_presses = 0;
  ImageView* header = nullptr;
  TextField* title = nullptr;
  TextField* message = nullptr;

 protected:
  // The block given to `popover_header` runs while the header is being built, so the title becomes
  // the header's child. The message is created on the root view.
  void layout() override {
    header =
        popover_header(back_button_, [this] { title = ViewBuilder::subview<TextField>("title"); });
    message = ViewBuilder::subview<TextField>("message", {{"editable", true}});
  }
  // The header's back button calls this, and the count lets the tests see a press arrive.
  void back_to_idle() override { ++back_presses; }

 private:
  bool back_button_;
};

class SharedStylesheetsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    register_stylesheets();
    Stylesheet::define("sample_screen", [](Stylesheet& s) {
      s.import("layout");
      s.import("general_styles");
      // The root is 330 by 200, the size the geometry checks and the screenshot rely on.
      s.style("root", {{"frame", Frame{{0, 0}, {330, 200}}}});
      s.style("title", {{"extends", "label"},
                        {"frame", Frame{{"50%-100", 0}, {200, 40}}},
                        {"stringValue", "Share Video"},
                        {"setAlignment", TextAlignment::center},
                        {"font", Font::named("Helvetica Light", 17)},
                        {"textColor", Color::hsb(0.0, 0.0, 0.34, 1.0)}});
      s.style("message", {{"extends", "label"},
                          {"frame", Frame{{"10%", "50%-25"}, {"80%", 50}}},
                          {"stringValue",
                           "Your video is private but can be seen\nby anyone "
                           "you share the link with"},
                          {"setAlignment", TextAlignment::center},
                          {"font", Font::named("Helvetica", 11)},
                          {"textColor", Color::hsb(0.0, 0.0, 0.48, 1.0)}});
    });
  }
};

TEST_F(SharedStylesheetsTest, LabelIsAPlainTextThatCannotBeEditedOrSelected) {
  // Four keys make up the label style, and the loop below checks what they do to both texts.
  StyleKeys label = Stylesheet::collect("general_styles", "label");
  EXPECT_EQ(label.size(), 4u);
  SampleScreen screen(false);
  screen.view();
  for (TextField* field : {screen.title, screen.message}) {
    EXPECT_FALSE(field->is_bezeled());
    EXPECT_FALSE(field->draws_background());
    EXPECT_FALSE(field->is_editable());
    EXPECT_FALSE(field->is_selectable());
    EXPECT_FALSE(field->shows_line_edit());
  }
  EXPECT_EQ(screen.title->string_value(), "Share Video");
}

TEST_F(SharedStylesheetsTest, HeaderBandAcrossTheTopWithItsBackButton) {
  SampleScreen screen(true);
  QWidget* root = screen.view();
  ImageView* header = screen.header;
  // The frame's y counts from the bottom: 200 - 57 = 143 puts the 57-high band at the top, which
  // is Qt y 0.
  EXPECT_EQ(ViewGeometry::frame(header), (Rect{0, 143, 330, 57}));
  EXPECT_EQ(header->geometry(), QRect(0, 0, 330, 57));
  EXPECT_EQ(header->image_name(), "top_bg");
  EXPECT_FALSE(header->image().isNull());
  EXPECT_EQ(ViewGeometry::autoresizing_mask(header), autoresizing::fill_top);

  auto buttons = header->findChildren<Button*>();
  ASSERT_EQ(buttons.size(), 1);
  Button* back = buttons.front();
  EXPECT_EQ(ViewBuilder::style_name(back), "back_to_idle_button");
  EXPECT_EQ(ViewGeometry::frame(back), (Rect{13, 18, 25, 25}));
  // Qt's y counts from the top of the header: 57 - 18 - 25 = 14.
  EXPECT_EQ(back->geometry(), QRect(13, 57 - 18 - 25, 25, 25));
  EXPECT_EQ(back->image_name(), "back");
  EXPECT_FALSE(back->is_bordered());
  EXPECT_EQ(back->image_position(), ImagePosition::image_only);
  EXPECT_EQ(back->focusPolicy(), Qt::NoFocus);
  back->perform_click();
  EXPECT_EQ(screen.back_presses, 1);

  // The title lies inside the header, its percents of the header's width.
  EXPECT_EQ(screen.title->parentWidget(), header);
  EXPECT_EQ(ViewGeometry::frame(screen.title), (Rect{65, 0, 200, 40}));
  // With frame y 0 at the header's bottom, the 40-high title sits at Qt y 57 - 40 = 17.
  EXPECT_EQ(screen.title->geometry(), QRect(65, 17, 200, 40));

  // A taller and wider screen keeps the band at its top, as wide as the screen.
  ViewGeometry::set_frame(root, Rect{0, 0, 430, 300});
  EXPECT_EQ(header->geometry(), QRect(0, 0, 430, 57));
  EXPECT_EQ(back->geometry(), QRect(13, 14, 25, 25));
  // None of the sheets used may have logged a stylesheet problem while the screen was built.
  EXPECT_FALSE(logged("unknown key"));
  EXPECT_FALSE(logged("bad value"));
  EXPECT_FALSE(logged("not found"));
}

TEST_F(SharedStylesheetsTest, HeaderWithoutBackButtonHoldsOnlyWhatTheBlockAdds) {
  SampleScreen screen(false);
  screen.view();
  EXPECT_TRUE(screen.header->findChildren<Button*>().empty());
  EXPECT_EQ(screen.title->parentWidget(), screen.header);
}

TEST_F(SharedStylesheetsTest, SampleScreenScreenshot) {
  SampleScreen screen(true);
  QWidget* root = screen.view();
  // A white root background makes the pixel checks below independent of the platform's window
  // colour.
  root->setAutoFillBackground(true);
  QPalette palette = root->palette();
  palette.setColor(QPalette::Window, Qt::white);
  root->setPalette(palette);
  std::string dump = ScreenHarness::dump(root);
  std::cout << dump;
  // The dump line shows a header's frame next to the Qt rectangle it became.
  EXPECT_NE(dump.find("popover_header ImageView frame [[0, 143], [330, 57]] qt (0, 0, 330 x 57)"),
            std::string::npos);
  std::string png = ScreenHarness::save_png(root, "sample_shared_stylesheets");
  std::cout << "screenshot: " << png << "\n";
  QImage picture(QString::fromStdString(png));
  ASSERT_EQ(picture.size(), QSize(330, 200));
  // The band's bottom line, and white below it.
  EXPECT_LT(picture.pixelColor(200, 56).lightness(), 225);
  EXPECT_EQ(picture.pixelColor(5, 190), QColor(Qt::white));
}

// A window keeps the header after its screen is gone (the popover drops a screen while its view
// is still on show): the back button then does nothing instead of calling into the dead screen.
TEST_F(SharedStylesheetsTest, BackButtonOutlivingItsScreenDoesNothing) {
  QWidget window;
  window.resize(330, 200);
  Button* back = nullptr;
  {
    auto screen = std::make_unique<SampleScreen>(true);
    QWidget* root = screen->view();
    // Reparenting to the window keeps the view alive after the unique_ptr destroys the screen at
    // the end of the block.
    root->setParent(&window);
    auto buttons = screen->header->findChildren<Button*>();
    ASSERT_EQ(buttons.size(), 1);
    back = buttons.front();
  }
  window.show();
  ScreenHarness::settle();
  ASSERT_TRUE(back->isVisible());
  // Both a real mouse click and `perform_click` go to the orphaned button, and the test passes if
  // neither reaches the destroyed screen.
  QTest::mouseClick(back, Qt::LeftButton);
  back->perform_click();
  ScreenHarness::settle();
}

}  // namespace
}  // namespace quorbly
