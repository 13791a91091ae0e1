/*
 * Tests how ViewBuilder makes view trees from stylesheets. A TestScreen's layout block calls
 * ViewBuilder::subview with a style name, properties that are set at once, and an optional block
 * whose subviews go inside the new view. Once screen.view() has run the block, the styles are
 * applied, parents before children, with a style's key winning over a property of the same key.
 * Frames are in the superview's coordinates, y from its bottom unless it is flipped; they may be
 * percents of the superview's size and stay doubles until turned into Qt geometry. Autoresizing
 * masks, nested key sets, views with their own sheets, tab views and the ScreenHarness tree, dump
 * and screenshots are covered too.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/stylesheet.h"
#include "platform/ui/tab_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_builder.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/view_geometry.h"
#include "tests/support/ui/ui_test.h"

namespace platform::ui {
namespace {

using test_support::ScreenHarness;
using test_support::UiTest;

// A screen made from a sheet and a layout block given by the test.
class TestScreen : public ViewController {
 public:
  // The sheet name goes to ViewController; the block is what layout runs to add the screen's
  // subviews.
  TestScreen(std::string sheet, std::function<void()> block)
      : ViewController(std::move(sheet)), block_(std::move(block)) {}

 protected:
  void layout() override {
    // A null block is skipped, so a screen can be made with no subviews.
    if (block_) block_();
  }

 private:
  std::function<void()> block_;
};

class ViewBuilderTest : public UiTest {};

TEST_F(ViewBuilderTest, StyleWinsOverAPropertyOfTheSameKey) {
  Stylesheet::define("t_precedence", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {200, 100}}}});
    s.style("box", {{"hidden", true}, {"frame", Frame{{1, 2}, {30, 40}}}});
  });
  View* box = nullptr;
  TestScreen screen("t_precedence", [&] {
    box = ViewBuilder::subview<View>(
        "box",
        {{"hidden", false}, {"toolTip", "from the properties"}, {"frame", Frame{{9, 9}, {9, 9}}}});
    // Applied at once, before any style.
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(ViewGeometry::frame(box), (Rect{9, 9, 9, 9}));
  });
  // Running the layout applies the style afterwards: hidden and frame come from it, while toolTip,
  // which the style doesn't name, keeps the property's value.
  screen.view();
  EXPECT_TRUE(box->isHidden());
  EXPECT_EQ(box->toolTip().toStdString(), "from the properties");  // the style leaves it open
  EXPECT_EQ(ViewGeometry::frame(box), (Rect{1, 2, 30, 40}));
}

TEST_F(ViewBuilderTest, FramesAreInTheSuperviewsCoordinatesFlippedOrNot) {
  Stylesheet::define("t_flip", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {330, 195}}}});
    s.style("plain", {{"frame", Frame{{16, 30}, {"100%-32", "100%-40"}}}});
    s.style("band", {{"frame", Frame{{0, "100%-57"}, {"100%", 57}}}});
    s.style("inner", {{"frame", Frame{{"50%", 0}, {"50%", "100%"}}}});
  });
  View* plain = nullptr;
  View* flipped = nullptr;
  View* band = nullptr;
  View* inner = nullptr;
  TestScreen screen("t_flip", [&] {
    plain = ViewBuilder::subview<View>("plain");
    // Made from the same style as plain, then moved below into a flipped holder to compare.
    flipped = ViewBuilder::subview<View>("plain");
    band = ViewBuilder::subview<View>("band", {},
                                      [&](View&) { inner = ViewBuilder::subview<View>("inner"); });
  });
  QWidget* root = screen.view();
  // The root is not flipped: y counts from its bottom edge.
  EXPECT_EQ(ViewGeometry::frame(plain), (Rect{16, 30, 298, 155}));
  // Qt counts y from the top: 195 - 30 - 155 = 10, with 298 = 330 - 32 and 155 = 195 - 40.
  EXPECT_EQ(plain->geometry(), QRect(16, 195 - 30 - 155, 298, 155));
  // band sits 195 - 57 = 138 above the bottom, so its Qt top is 195 - 138 - 57 = 0.
  EXPECT_EQ(band->geometry(), QRect(0, 0, 330, 57));
  // A view added inside another's block lies in it, its percents of that view's size.
  EXPECT_EQ(inner->parentWidget(), band);
  // 50% of band's 330 gives x and width 165; 100% of its 57 gives the height.
  EXPECT_EQ(ViewGeometry::frame(inner), (Rect{165, 0, 165, 57}));

  View holder;
  holder.set_flipped(true);
  ViewGeometry::set_frame(&holder, Rect{0, 0, 330, 195});
  flipped->setParent(&holder);
  // In a flipped superview the frame's y is the Qt y, 30 rather than 10.
  ViewGeometry::set_frame(flipped, Rect{16, 30, 298, 155});
  EXPECT_EQ(flipped->geometry(), QRect(16, 30, 298, 155));
  (void)root;
}

TEST_F(ViewBuilderTest, DoublesAreKeptUntilTheIntegerGeometry) {
  Stylesheet::define("t_doubles", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {330, 200}}}});
    // 33% of 330 is 108.9; less 40 that gives 68.9, kept as a double in the frame.
    s.style("button", {{"frame", Frame{{"33%-40", 70}, {80, 40}}}});
    s.style("half", {{"frame", Frame{{"50%", "50%"}, {"50%", "50%"}}}});
  });
  View* button = nullptr;
  View* half = nullptr;
  TestScreen screen("t_doubles", [&] {
    button = ViewBuilder::subview<View>("button", {},
                                        [&](View&) { half = ViewBuilder::subview<View>("half"); });
  });
  screen.view();
  Rect frame = ViewGeometry::frame(button);
  EXPECT_NEAR(frame.x, 68.9, 1e-9);
  // Rounded only for Qt: x 69, and y 200 - 70 - 40 = 90.
  EXPECT_EQ(button->geometry(), QRect(69, 200 - 70 - 40, 80, 40));
  // Percents of the button's 80 x 40, since half was added inside the button's block.
  EXPECT_EQ(ViewGeometry::frame(half), (Rect{40, 20, 40, 20}));
}

TEST_F(ViewBuilderTest, ParentsAreStyledBeforeTheirChildren) {
  Stylesheet::define("t_order", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {300, 300}}}});
    s.style("outer", {{"frame", Frame{{0, 0}, {"50%", "50%"}}}});
    s.style("child", {{"frame", Frame{{0, 0}, {"100%", "100%"}}}});
  });
  View* child = nullptr;
  TestScreen screen("t_order", [&] {
    ViewBuilder::subview<View>("outer", {},
                               [&](View&) { child = ViewBuilder::subview<View>("child"); });
  });
  screen.view();
  // 150 is 100% of outer, which is 50% of 300; the child reads outer's size after outer's style,
  // so outer must be styled first.
  EXPECT_EQ(ViewGeometry::frame(child), (Rect{0, 0, 150, 150}));
}

TEST_F(ViewBuilderTest, UnknownKeysAndBadValuesAreLoggedAndSkipped) {
  Stylesheet::define("t_unknown", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {100, 100}}}});
    s.style("field", {{"flubber", 3},
                      {"editable", "perhaps"},
                      {"textColor", 12},
                      {"frame", Frame{{"left", 0}, {10, 10}}},
                      {"stringValue", "still set"},
                      {"bezelStyle", BezelStyle::rounded}});
  });
  TextField* field = nullptr;
  TestScreen screen("t_unknown", [&] { field = ViewBuilder::subview<TextField>("field"); });
  screen.view();
  // Each bad key is skipped on its own, and the keys after it are still applied.
  EXPECT_EQ(field->string_value(), "still set");
  EXPECT_TRUE(logged("unknown key flubber"));
  EXPECT_TRUE(logged("bad value \"perhaps\" for editable"));
  EXPECT_TRUE(logged("bad value 12 for textColor"));
  // The bad frame value is logged with the offending string quoted.
  EXPECT_TRUE(logged("\"left\""));
  EXPECT_TRUE(logged("unknown key bezelStyle"));  // a text field has no bezel style
}

TEST_F(ViewBuilderTest, SetKeysAreTheSameProperties) {
  Stylesheet::define("t_set_keys", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {100, 100}}}});
    // setAlignment and setHidden name the same properties as alignment and hidden.
    s.style("a", {{"setAlignment", TextAlignment::center}, {"setHidden", true}});
    s.style("b", {{"alignment", TextAlignment::right}});
  });
  TextField* a = nullptr;
  TextField* b = nullptr;
  TestScreen screen("t_set_keys", [&] {
    a = ViewBuilder::subview<TextField>("a");
    b = ViewBuilder::subview<TextField>("b");
  });
  screen.view();
  EXPECT_EQ(a->alignment(), TextAlignment::center);
  EXPECT_TRUE(a->isHidden());
  EXPECT_EQ(b->alignment(), TextAlignment::right);
}

TEST_F(ViewBuilderTest, NestedKeySetGoesToTheObjectTheGetterAnswers) {
  Stylesheet::define("t_nested_apply", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {100, 100}}}});
    s.style("scroll", {{"frame", Frame{{0, 0}, {100, 100}}},
                       {"documentView", StyleKeys{{"string", "inside"}}},
                       {"bogus", StyleKeys{{"k", 1}}}});
  });
  TextView* text = nullptr;
  TestScreen screen("t_nested_apply", [&] {
    auto* scroll = ViewBuilder::subview<ScrollView>("scroll");
    text = new TextView();
    scroll->set_document_view(text);
  });
  screen.view();
  EXPECT_EQ(text->string(), "inside");
  // No getter answers bogus, so its set is dropped with a log message.
  EXPECT_TRUE(logged("no object answers bogus"));
}

TEST_F(ViewBuilderTest, LabelStyleFromAnImportedSheet) {
  Stylesheet::define("t_general", [](Stylesheet& s) {
    s.style("label", {{"bezeled", false},
                      {"drawsBackground", false},
                      {"editable", false},
                      {"selectable", false}});
  });
  Stylesheet::define("t_uses_label", [](Stylesheet& s) {
    s.import("t_general");
    s.style("root", {{"frame", Frame{{0, 0}, {100, 100}}}});
    s.style("title",
            {{"extends", "label"}, {"frame", Frame{{0, 0}, {100, 20}}}, {"stringValue", "Title"}});
  });
  TextField* title = nullptr;
  TextField* plain = nullptr;
  TestScreen screen("t_uses_label", [&] {
    title = ViewBuilder::subview<TextField>("title");
    plain = ViewBuilder::subview<TextField>("no_such_style", {{"stringValue", "as made"}});
  });
  screen.view();
  EXPECT_FALSE(title->is_editable());
  EXPECT_FALSE(title->is_selectable());
  EXPECT_FALSE(title->is_bezeled());
  EXPECT_FALSE(title->draws_background());
  // A label with no bezel, background, editing or selection is drawn without a line edit.
  EXPECT_FALSE(title->shows_line_edit());
  // A style name no sheet defines leaves the view as made, with its properties.
  EXPECT_TRUE(plain->is_editable());
  EXPECT_TRUE(plain->shows_line_edit());
  EXPECT_EQ(plain->string_value(), "as made");
}

// A view that builds its own subviews in its constructor, from its own sheet.
class RowView : public View {
 public:
  // The row's subviews are styled from t_row whatever sheet the screen uses. Made inside another
  // screen's build, they wait for that build to end; made alone, they are styled when the
  // outermost subview call ends, as the two tests below check.
  RowView() {
    ViewBuilder::set_stylesheet(this, "t_row");
    ViewBuilder::Scope scope(this);
    container = ViewBuilder::subview<View>(
        "container", {}, [this](View&) { label = ViewBuilder::subview<TextField>("label"); });
  }
  View* container = nullptr;
  TextField* label = nullptr;
};

TEST_F(ViewBuilderTest, AViewWithItsOwnSheetStylesEverythingInsideFromIt) {
  Stylesheet::define("t_row", [](Stylesheet& s) {
    s.style("container", {{"frame", Frame{{15, 0}, {300, 260}}}});
    s.style("label", {{"stringValue", "from the row's sheet"}});
  });
  Stylesheet::define("t_row_screen", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {330, 450}}}});
    s.style("container", {{"frame", Frame{{1, 1}, {1, 1}}}});
    s.style("label", {{"stringValue", "from the screen's sheet"}});
  });
  RowView* row = nullptr;
  TestScreen screen("t_row_screen", [&] {
    // t_row_screen has no row style, so the row keeps this frame from its properties.
    row = ViewBuilder::subview<RowView>("row", {{"frame", Frame{{0, 160}, {330, 250}}}});
    // Inside a build nothing is styled yet.
    EXPECT_TRUE(row->label->string_value().empty());
  });
  screen.view();
  EXPECT_EQ(ViewGeometry::frame(row), (Rect{0, 160, 330, 250}));
  // t_row_screen also styles container and label; the values from t_row win inside the row.
  EXPECT_EQ(ViewGeometry::frame(row->container), (Rect{15, 0, 300, 260}));
  EXPECT_EQ(row->label->string_value(), "from the row's sheet");
}

TEST_F(ViewBuilderTest, OutsideABuildEachOutermostViewIsStyledWhenItsCallEnds) {
  Stylesheet::define("t_row", [](Stylesheet& s) {
    s.style("container", {{"frame", Frame{{15, 0}, {300, 260}}}});
    s.style("label", {{"stringValue", "styled"}});
  });
  RowView row;
  // Styled by the end of the constructor, with no screen build around it.
  EXPECT_EQ(row.label->string_value(), "styled");
  EXPECT_EQ(ViewGeometry::frame(row.container), (Rect{15, 0, 300, 260}));
  // The row gets its size later; its container keeps its distance from the row's bottom.
  ViewGeometry::set_frame(&row, Rect{0, 0, 330, 260});
  // Qt top = 260 - 0 - 260 = 0.
  EXPECT_EQ(row.container->geometry(), QRect(15, 0, 300, 260));
}

struct MaskCase {
  const char* name;
  Rect expected;  // after the superview grows from 330 x 450 to 430 x 550
};

void PrintTo(const MaskCase& c, std::ostream* os) {
  *os << c.name;
}

class MaskTest : public UiTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskTest, FollowsTheSuperviewAsNamed) {
  const MaskCase& c = GetParam();
  // Each mask is checked twice: once with the parent's frame set through ViewGeometry, once with a
  // shown parent resized through Qt.
  for (bool through_qt : {false, true}) {
    View parent;
    ViewGeometry::set_frame(&parent, Rect{0, 0, 330, 450});
    auto* child = new View(&parent);  // owned by the parent
    ViewGeometry::set_frame(child, Rect{10, 20, 100, 50});
    auto mask = AutoresizingMask::named(c.name);
    ASSERT_TRUE(mask);
    ViewGeometry::set_autoresizing_mask(child, *mask);
    if (through_qt) {
      // Shown so the resize goes through Qt's own events; settle lets them be handled before the
      // check.
      parent.show();
      ScreenHarness::settle();
      parent.resize(430, 550);
      ScreenHarness::settle();
    } else {
      ViewGeometry::set_frame(&parent, Rect{0, 0, 430, 550});
    }
    EXPECT_EQ(ViewGeometry::frame(child), c.expected) << c.name << (through_qt ? " (Qt)" : "");
    // The Qt geometry must match the expected frame turned with the new 430 x 550 parent size, not
    // flipped.
    EXPECT_EQ(child->geometry(), ViewGeometry::to_qt(c.expected, Size{430, 550}, false)) << c.name;
  }
}

// The parent grows by 100 each way and the child starts at {10, 20, 100, 50}. fill_top moves y by
// 100 to keep its 380 from the top, and fill_bottom keeps y and its 20 from the bottom. The middle
// masks move y by half the growth, to 70, and fixed_middle_right also moves x by 100, to 110.
INSTANTIATE_TEST_SUITE_P(Masks, MaskTest,
                         ::testing::Values(MaskCase{"none", {10, 20, 100, 50}},
                                           MaskCase{"flexible_width", {10, 20, 200, 50}},
                                           MaskCase{"fill", {10, 20, 200, 150}},
                                           MaskCase{"fill_top",
                                                    {10, 120, 200, 50}},  // stays at the top
                                           MaskCase{"fill_bottom", {10, 20, 200, 50}},
                                           MaskCase{"fixed_middle_left", {10, 70, 100, 50}},
                                           MaskCase{"fixed_middle_right", {110, 70, 100, 50}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ViewBuilderTest, MaskInAFlippedSuperviewCountsFromTheTop) {
  View parent;
  parent.set_flipped(true);
  ViewGeometry::set_frame(&parent, Rect{0, 0, 100, 100});
  auto* child = new View(&parent);  // owned by the parent
  ViewGeometry::set_frame(child, Rect{0, 10, 100, 20});
  ViewGeometry::set_autoresizing_mask(child, autoresizing::fill_bottom);  // max y: the bottom
  ViewGeometry::set_frame(&parent, Rect{0, 0, 100, 200});
  // The parent grew from 100 to 200 high; being flipped, the child stays 10 from the top.
  EXPECT_EQ(child->geometry(), QRect(0, 10, 100, 20));
  // With autoresizing off, the fill mask set next has no effect on the shrink to 50 x 50.
  ViewGeometry::set_autoresizes_subviews(&parent, false);
  ViewGeometry::set_autoresizing_mask(child, autoresizing::fill);
  ViewGeometry::set_frame(&parent, Rect{0, 0, 50, 50});
  EXPECT_EQ(child->geometry(), QRect(0, 10, 100, 20));  // nothing follows
}

TEST_F(ViewBuilderTest, FrameRuleReadsTheSuperviewOnceOnly) {
  Stylesheet::define("t_once", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {200, 400}}}});
    s.style("tall", {{"frame", Frame{{0, 0}, {10, "100%"}}}});
  });
  View* tall = nullptr;
  TestScreen screen("t_once", [&] { tall = ViewBuilder::subview<View>("tall"); });
  QWidget* root = screen.view();
  EXPECT_EQ(ViewGeometry::frame(tall).height, 400);
  ViewGeometry::set_autoresizing_mask(root, autoresizing::none);
  ViewGeometry::set_frame(root, Rect{0, 0, 200, 500});
  EXPECT_EQ(ViewGeometry::frame(tall).height, 400);  // no mask: not applied again
}

TEST_F(ViewBuilderTest, HarnessDumpsTheTree) {
  Stylesheet::define("t_dump", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {100, 80}}}});
    s.style("title", {{"frame", Frame{{10, 50}, {80, 20}}}, {"stringValue", "Hi"}});
    s.style("gone", {{"hidden", true}, {"frame", Frame{{0, 0}, {10, 10}}}});
  });
  TestScreen screen("t_dump", [&] {
    ViewBuilder::subview<TextField>("title");
    ViewBuilder::subview<Button>("gone");
  });
  QWidget* root = screen.view();
  test_support::ViewNode tree = ScreenHarness::tree(root);
  const test_support::ViewNode* title = tree.find("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->class_name, "TextField");
  EXPECT_EQ(title->frame, (Rect{10, 50, 80, 20}));
  // Qt top is 80 - 50 - 20 = 10.
  EXPECT_EQ(title->qt_geometry, QRect(10, 10, 80, 20));
  EXPECT_EQ(title->text, "Hi");
  EXPECT_TRUE(tree.find("gone")->hidden);
  std::string dump = ScreenHarness::dump(root);
  // The dump line for title gives its style name, class, frame, Qt geometry and text.
  EXPECT_NE(dump.find("  title TextField frame [[10, 50], [80, 20]] qt (10, 10, 80 x 20) \"Hi\""),
            std::string::npos)
      << dump;
  std::string png = ScreenHarness::save_png(root, "harness_dump_test");
  // The screenshot is the root's 100 x 80.
  EXPECT_TRUE(QImage(QString::fromStdString(png)).size() == QSize(100, 80));
}

// A root painted in one colour, so screenshots show what is drawn on it.
void paint_background(QWidget* root, const QColor& colour) {
  // Needed for the palette's Window colour to be painted behind the root.
  root->setAutoFillBackground(true);
  QPalette palette = root->palette();
  palette.setColor(QPalette::Window, colour);
  root->setPalette(palette);
}

// Highest HSL lightness over every pixel; 0 for an empty picture.
int brightest_lightness(const QImage& picture) {
  int brightest = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x)
      brightest = std::max(brightest, picture.pixelColor(x, y).lightness());
  }
  return brightest;
}

// White digits on a dark band inside a clickable picture: the label's colour, not the button's.
TEST_F(ViewBuilderTest, LabelInsideAButtonDrawsInItsOwnColour) {
  Stylesheet::define("t_label_in_button", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {120, 40}}}});
    s.style("picture", {{"frame", Frame{{0, 0}, {"100%", "100%"}}},
                        {"bordered", false},
                        {"imagePosition", ImagePosition::image_only}});
    s.style("duration_label", {{"frame", Frame{{0, 0}, {"100%-3", "100%"}}},
                               {"bezeled", false},
                               {"drawsBackground", false},
                               {"editable", false},
                               {"selectable", false},
                               {"setAlignment", TextAlignment::right},
                               {"font", Font::named("Helvetica", 13)},
                               {"textColor", Color::white(1.0)},
                               {"stringValue", "12:34"}});
  });
  TextField* label = nullptr;
  TestScreen screen("t_label_in_button", [&] {
    ViewBuilder::subview<Button>(
        "picture", {}, [&](Button&) { label = ViewBuilder::subview<TextField>("duration_label"); });
  });
  QWidget* root = screen.view();
  paint_background(root, Qt::black);
  ASSERT_NE(label, nullptr);
  // Styled as a label, it draws its text without a line edit.
  EXPECT_FALSE(label->shows_line_edit());
  std::string png = ScreenHarness::save_png(root, "label_inside_button");
  std::cout << "screenshot: " << png << "\n";
  // On a black root, only the white label text can reach a lightness of 230 or more.
  EXPECT_GE(brightest_lightness(QImage(QString::fromStdString(png))), 230);
}

// The sharing screen's tabs: containers built in the root and set into a tab later.
class TabsScreenTest : public ViewBuilderTest {
 protected:
  // Each test in this fixture gets the t_tabs sheet defined after the base set-up.
  void SetUp() override {
    ViewBuilderTest::SetUp();
    Stylesheet::define("t_tabs", [](Stylesheet& s) {
      s.style("root", {{"frame", Frame{{0, 0}, {330, 450}}}});
      // fill_bottom keeps the tabs 195 high at the root's bottom while their width follows the
      // root.
      s.style("tabs", {{"frame", Frame{{0, 0}, {"100%", 195}}},
                       {"autoresizingMask", autoresizing::fill_bottom}});
      s.style("form", {{"frame", Frame{{16, 30}, {"100%-32", "100%-40"}}},
                       {"autoresizingMask", autoresizing::fill}});
      s.style("status", {{"frame", Frame{{16, 30}, {"100%-32", "100%-40"}}},
                         {"autoresizingMask", autoresizing::fill},
                         {"hidden", true}});
      s.style("status_text", {{"frame", Frame{{0, 70}, {"100%", 35}}}});
      s.style("link", {});
    });
  }
};

TEST_F(TabsScreenTest, AViewSetIntoATabTakesTheTabsContentFrame) {
  TabView* tabs = nullptr;
  View* form = nullptr;
  View* status = nullptr;
  View* link = nullptr;
  View* status_text = nullptr;
  TestScreen screen("t_tabs", [&] {
    tabs = ViewBuilder::subview<TabView>("tabs");
    status = ViewBuilder::subview<View>("status", {}, [&](View& container) {
      // Flipped so status_text keeps its distance from the container's top.
      container.set_flipped(true);
      status_text = ViewBuilder::subview<View>("status_text");
    });
    form = ViewBuilder::subview<View>("form");
    // form goes into the tab here, before any style has been applied.
    tabs->add_tab_view_item("email_share", "Email", form);
    link = ViewBuilder::subview<View>("link");
    tabs->add_tab_view_item("url_share", "Link", link);
  });
  QWidget* root = screen.view();
  // Qt top 450 - 195 = 255.
  ASSERT_EQ(tabs->geometry(), QRect(0, 450 - 195, 330, 195));
  // Built in the root, the status view measured against the root's 330 x 450.
  EXPECT_EQ(status->geometry().size(), QSize(298, 410));
  // The form came into its tab before its style was applied; on screen it fills the box.
  std::cout << "screenshot: " << ScreenHarness::save_png(root, "tabs_with_form") << "\n";
  EXPECT_EQ(form->geometry(), tabs->item_view_rect());

  // Swapping status into the tab reparents it to the tabs and shows it, though its style hid it,
  // fitted inside the tabs' content box.
  tabs->set_view_of_item("email_share", status);
  EXPECT_EQ(status->parentWidget(), tabs);
  EXPECT_FALSE(status->isHidden());
  QRect content = status->geometry();
  EXPECT_TRUE(tabs->content_rect().contains(content)) << ScreenHarness::dump(root);
  EXPECT_GT(content.width(), 300);
  EXPECT_GT(content.height(), 140);
  // Its subviews follow: a flipped container keeps them at their distance from its top.
  EXPECT_EQ(status_text->geometry().top(), 70);

  tabs->select_tab_view_item("url_share");
  // Each tab's view gets the same content rectangle.
  EXPECT_EQ(link->geometry(), content);
  tabs->select_tab_view_item("email_share");
  tabs->set_view_of_item("email_share", form);
  EXPECT_EQ(form->geometry(), content);

  // The tabs keep their views fitted when they change size.
  ViewGeometry::set_frame(root, Rect{0, 0, 400, 500});
  EXPECT_EQ(tabs->geometry().size(), QSize(400, 195));
  // The root grows 70 wide, from 330 to 400, and the form in the tab widens by the same 70.
  EXPECT_EQ(form->geometry(), content.adjusted(0, 0, 70, 0));
  std::cout << ScreenHarness::dump(root);
  std::cout << "screenshot: " << ScreenHarness::save_png(root, "tabs_with_swapped_view") << "\n";
}

// The address field of the sharing screen: read-only, one line, longer than the field.
TEST_F(ViewBuilderTest, ReadOnlyFieldWithALongTextShowsItsStart) {
  const std::string address =
      "http://127.0.0.1:8080/watch/WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW/end";
  Stylesheet::define("t_link", [](Stylesheet& s) {
    s.style("root", {{"frame", Frame{{0, 0}, {300, 60}}}});
    s.style("url_field", {{"frame", Frame{{10, 30}, {280, 20}}},
                          {"font", Font::user(12.0)},
                          {"editable", false},
                          {"selectable", true},
                          {"setAlignment", TextAlignment::center}});
    // The same field settings, but lower down and left-aligned.
    s.style("reference", {{"extends", "url_field"},
                          {"frame", Frame{{10, 5}, {280, 20}}},
                          {"setAlignment", TextAlignment::left}});
  });
  TextField* field = nullptr;
  TextField* reference = nullptr;
  TestScreen screen("t_link", [&] {
    field = ViewBuilder::subview<TextField>("url_field");
    reference = ViewBuilder::subview<TextField>("reference");
  });
  QWidget* root = screen.view();
  // Set after the build, so the text comes from no style.
  field->set_string_value(address);
  reference->set_string_value(address.substr(0, 24));  // fits: drawn from the left edge
  ASSERT_TRUE(field->shows_line_edit());
  EXPECT_TRUE(field->line_edit()->isReadOnly());
  std::string png = ScreenHarness::save_png(root, "read_only_long_field");
  std::cout << "screenshot: " << png << "\n";
  QImage shown = field->grab().toImage();
  QImage start = reference->grab().toImage();
  ASSERT_EQ(shown.size(), start.size());
  // The left part shows the same characters as the field holding only the start (inside the
  // bezel, which shows the keyboard focus on one of them).
  int differing = 0;
  // Inside a 3-pixel margin, the first 120 columns must match pixel for pixel. That means the
  // centred field holding the long address shows its start from the left edge, as the short
  // reference does.
  for (int y = 3; y < shown.height() - 3; ++y) {
    for (int x = 3; x < 120; ++x)
      differing += shown.pixel(x, y) != start.pixel(x, y);
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(field->string_value(), address);
}

}  // namespace
}  // namespace platform::ui
