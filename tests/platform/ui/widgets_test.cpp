/*
 * Tests the platform UI controls by driving real Qt widgets with simulated keys, clicks and wheel
 * events, plus a test event loop for timers, and then checking the state and pixels they end in.
 * The token field tests cover splitting text into tokens, delegate filtering, one-line scrolling
 * and in-place editing. The indicator tests cover spinner timers and how value maps to fill and
 * level. Other tests cover text fields, buttons, named images, table row reuse, tab content boxes,
 * pop-ups and menus. Every action goes through Target's weak pointer, so the last test can destroy
 * the target and check that no control calls into it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <any>
#include <memory>
#include <string>

#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/images.h"
#include "platform/ui/level_indicator.h"
#include "platform/ui/menu.h"
#include "platform/ui/pop_up_button.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/secure_text_field.h"
#include "platform/ui/tab_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/token_field.h"
#include "platform/ui/view.h"
#include "platform/ui/view_geometry.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace platform::ui {
namespace {

using test_support::ScreenHarness;
using test_support::UiTest;

// Adds nothing to UiTest; it exists so that the TEST_F cases below share UiTest's setup under one
// suite name.
class WidgetsTest : public UiTest {};

// What a control's action reaches: it counts the calls and may go away while the control lives.
class Target {
 public:
  // Keeps a reference to the caller's counter, so the counter must outlive the Target; tests read
  // the counter after each simulated use.
  explicit Target(int& calls) : calls_(calls) {}
  // Pairs a weak pointer from the factory with the member to call, so a control holding the action
  // can tell when this Target has been destroyed.
  ViewAction action() { return {weak_factory_.get_weak_ptr(), &Target::called}; }

 private:
  // Private, so it is reachable only through the action handed out above.
  void called() { ++calls_; }

  int& calls_;
  // As the last member it is destroyed first, so weak pointers are invalidated before anything
  // else in the Target goes away.
  core::WeakPtrFactory<Target> weak_factory_{this};
};

// Recipients as the sharing screen wants them: only texts with an address become tokens, and the
// token shows the name before the address.
class AddressDelegate : public TokenFieldDelegate {
 public:
  // The typed text is itself the represented object; the other overrides any_cast it back to
  // std::string, so nothing else may be stored.
  std::any represented_object(const std::string& text) override { return text; }
  std::string display_string(const std::any& object) override {
    std::string text = std::any_cast<std::string>(object);
    auto open = text.find('<');
    return open == std::string::npos ? text
                                     : text.substr(0, text.find_last_not_of(' ', open - 1) + 1);
  }
  // Returns the full text, so a token reopened for editing puts back exactly what was typed.
  std::string editing_string(const std::any& object) override {
    return std::any_cast<std::string>(object);
  }
  TokenStyle style(const std::any& object) override {
    return std::any_cast<std::string>(object).find('@') != std::string::npos
               ? TokenStyle::rounded
               : TokenStyle::plain_text;
  }
  // Keeps only texts containing '@'; the int argument is not used. Refused texts never become
  // tokens.
  std::vector<std::any> should_add_objects(std::vector<std::any> objects, int) override {
    std::vector<std::any> kept;
    for (auto& o : objects) {
      if (std::any_cast<std::string>(o).find('@') != std::string::npos) kept.push_back(o);
    }
    return kept;
  }
};

// Uses at() and any_cast, so a bad index or a non-string object throws instead of reading garbage.
std::string token_text(const TokenField& field, int index) {
  return std::any_cast<std::string>(field.objects().at(index));
}

// ", " splits off "alpha" at once, but the leading space stays in the pending " beta" until Return
// commits and trims it; each committed token fires on_change once, giving 2.
TEST_F(WidgetsTest, TokenFieldTokenizesAtCommasByDefault) {
  TokenField field;
  field.resize(300, 27);
  int changes = 0;
  Target target(changes);
  field.on_change(target.action());
  QTest::keyClicks(field.editor(), "alpha, beta");
  ASSERT_EQ(field.number_of_tokens(), 1);
  EXPECT_EQ(token_text(field, 0), "alpha");
  EXPECT_EQ(field.pending_text(), " beta");
  QTest::keyClick(field.editor(), Qt::Key_Return);
  ASSERT_EQ(field.number_of_tokens(), 2);
  EXPECT_EQ(token_text(field, 1), "beta");
  EXPECT_EQ(field.pending_text(), "");
  EXPECT_EQ(changes, 2);
  QTest::keyClicks(field.editor(), ",,  ,");
  EXPECT_EQ(field.number_of_tokens(), 2);  // empty pieces make no token
}

// With newline as the only separator, commas stay inside the token, and the delegate decides both
// the display name and whether a text is kept.
TEST_F(WidgetsTest, TokenFieldWithNewlineOnlyKeepsCommasInsideATokenAndDropsRefusedOnes) {
  TokenField field;
  AddressDelegate delegate;
  field.set_delegate(&delegate);
  field.set_tokenizing_characters(U"\n");
  field.resize(300, 27);
  QTest::keyClicks(field.editor(), "Ann Lee <ann@example.org>, bob@example.org");
  EXPECT_EQ(field.number_of_tokens(), 0);
  QTest::keyClick(field.editor(), Qt::Key_Return);
  ASSERT_EQ(field.number_of_tokens(), 1);
  EXPECT_EQ(token_text(field, 0), "Ann Lee <ann@example.org>, bob@example.org");
  EXPECT_EQ(field.display_string_at(0), "Ann Lee");
  EXPECT_EQ(field.style_at(0), TokenStyle::rounded);

  // No '@', so should_add_objects drops it, yet the editor is still emptied.
  QTest::keyClicks(field.editor(), "no address here");
  QTest::keyClick(field.editor(), Qt::Key_Return);
  EXPECT_EQ(field.number_of_tokens(), 1);  // refused: never shown
  EXPECT_EQ(field.pending_text(), "");
  // Detached before the delegate, declared after the field, is destroyed first, so the field holds
  // no pointer to a dead delegate.
  field.set_delegate(nullptr);
}

// At 27 pixels seven tokens cannot fit, so the field scrolls the line left; at 80 they wrap onto
// more lines and nothing scrolls.
TEST_F(WidgetsTest, TokenFieldOneLineHighScrollsSoTheEditorAndTheLatestTokensAreSeen) {
  for (int height : {27, 80}) {
    SCOPED_TRACE(height);
    TokenField field;
    field.resize(250, height);
    QTest::keyClicks(field.editor(), "first, second, third, fourth, fifth, sixth, seventh,");
    ASSERT_EQ(field.number_of_tokens(), 7);
    // The 2-pixel inset makes anything touching or crossing the border count as out of sight.
    const QRect inside = field.rect().adjusted(2, 2, -2, -2);
    EXPECT_TRUE(inside.contains(field.editor()->geometry())) << "the editor is in sight";
    EXPECT_TRUE(inside.contains(field.token_rect(6))) << "so is the token just added";
    if (height == 27) {
      EXPECT_EQ(field.token_rect(0).y(), field.token_rect(6).y()) << "one line";
      EXPECT_LT(field.token_rect(0).x(), 0) << "the first ones scrolled out of sight";
    } else {
      EXPECT_GT(field.token_rect(6).y(), field.token_rect(0).y()) << "wrapped";
      EXPECT_GE(field.token_rect(0).x(), 0);
    }
  }
}

// The wheel scrolls a one-line field's tokens along the line, both ways, and no further than
// its ends; a field high enough to show every token leaves the wheel to what is around it.
TEST_F(WidgetsTest, TokenFieldScrollsWithTheMouseWheel) {
  // 120 angle-delta units is one wheel notch in Qt, so notches counts clicks, with positive
  // meaning up. The return value tells whether the field accepted the event or left it to its
  // parent.
  auto wheel = [](TokenField& field, int notches) {
    QWheelEvent event(QPointF(20, 10), field.mapToGlobal(QPointF(20, 10)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&field, &event);
    return event.isAccepted();
  };
  TokenField field;
  field.resize(250, 27);
  QTest::keyClicks(field.editor(), "first, second, third, fourth, fifth, sixth, seventh,");
  ASSERT_EQ(field.number_of_tokens(), 7);
  // After seven tokens on a 250-pixel line, the first token starts left of 0.
  const int first_at = field.token_rect(0).x();
  ASSERT_LT(first_at, 0);
  EXPECT_TRUE(wheel(field, 1));
  EXPECT_GT(field.token_rect(0).x(), first_at) << "up shows the tokens before";
  // Twenty notches is more than the scroll needs, which checks that the field stops at the start
  // instead of overshooting.
  for (int i = 0; i < 20; ++i)
    wheel(field, 1);
  EXPECT_GE(field.token_rect(0).x(), 0) << "the first one in sight";
  EXPECT_LE(field.token_rect(0).x(), 4) << "and no further";
  for (int i = 0; i < 20; ++i)
    wheel(field, -1);
  const QRect inside = field.rect().adjusted(2, 2, -2, -2);
  EXPECT_TRUE(inside.contains(field.editor()->geometry())) << "down comes back to the editor";

  // Two tokens fit in 80 pixels, so the wheel has nothing to scroll and the field must not accept
  // it.
  TokenField tall;
  tall.resize(250, 80);
  QTest::keyClicks(tall.editor(), "first, second,");
  EXPECT_FALSE(wheel(tall, 1));
}

// A double-click takes the token out of the list and into the editor using the delegate's editing
// string. Return then puts it back at its old index, not at the end.
TEST_F(WidgetsTest, TokenFieldEditsATokenInPlaceAndRemovesWithBackspace) {
  TokenField field;
  AddressDelegate delegate;
  field.set_delegate(&delegate);
  field.set_tokenizing_characters(U"\n");
  field.resize(400, 27);
  field.show();
  for (const char* text : {"Ann <ann@example.org>", "Bob <bob@example.org>"}) {
    QTest::keyClicks(field.editor(), text);
    QTest::keyClick(field.editor(), Qt::Key_Return);
  }
  ASSERT_EQ(field.number_of_tokens(), 2);
  QRect first = field.token_rect(0);
  ASSERT_FALSE(first.isEmpty());
  QTest::mouseDClick(&field, Qt::LeftButton, {}, first.center());
  EXPECT_EQ(field.number_of_tokens(), 1);
  EXPECT_EQ(field.pending_text(), "Ann <ann@example.org>");  // the text as typed
  field.editor()->setText("Anne <anne@example.org>");
  QTest::keyClick(field.editor(), Qt::Key_Return);
  ASSERT_EQ(field.number_of_tokens(), 2);
  EXPECT_EQ(token_text(field, 0), "Anne <anne@example.org>");  // back in its place
  EXPECT_EQ(token_text(field, 1), "Bob <bob@example.org>");

  // The editor is empty after Return, so Backspace removes the last token, Bob, rather than a
  // character.
  QTest::keyClick(field.editor(), Qt::Key_Backspace);
  ASSERT_EQ(field.number_of_tokens(), 1);
  EXPECT_EQ(token_text(field, 0), "Anne <anne@example.org>");
  field.set_delegate(nullptr);
}

// The phase steps 12 times per second of loop time. A second start_animation must not add a second
// timer or double the rate. After stop the phase stays frozen and no timer remains.
TEST_F(WidgetsTest, SpinnerTurnsOnTheMainLoopBetweenStartAndStop) {
  core::TestEventLoop loop;
  ProgressIndicator spinner;
  spinner.set_style(ProgressIndicatorStyle::spinning);
  spinner.show();
  EXPECT_FALSE(spinner.is_animating());
  spinner.start_animation();
  spinner.start_animation();  // once is enough
  EXPECT_TRUE(spinner.is_animating());
  loop.advance_seconds(1.0);
  EXPECT_EQ(spinner.animation_phase(), 12);
  spinner.stop_animation();
  EXPECT_FALSE(spinner.is_animating());
  loop.advance_seconds(1.0);
  EXPECT_EQ(spinner.animation_phase(), 12);
  EXPECT_FALSE(loop.has_timers());

  // Destroying a spinner while it animates, then advancing the loop, must not run its timer on a
  // freed object.
  auto gone = std::make_unique<ProgressIndicator>();
  gone->show();
  gone->start_animation();
  gone.reset();  // its timer goes with it
  loop.advance_seconds(1.0);
}

// start_animation on a hidden window only records the wish; the timer exists only while the
// spinner is on screen. Hiding drops the timer, and showing resumes from the kept phase, so 0.5 s
// later 12 becomes 18.
TEST_F(WidgetsTest, ASpinnerOffTheScreenWakesNothingAndTurnsOnWhenShown) {
  core::TestEventLoop loop;
  QWidget window;  // a popover, closed
  auto* spinner = new ProgressIndicator(&window);
  spinner->set_style(ProgressIndicatorStyle::spinning);
  spinner->start_animation();
  EXPECT_TRUE(spinner->is_animating());
  EXPECT_FALSE(loop.has_timers());
  window.show();
  loop.advance_seconds(1.0);
  EXPECT_EQ(spinner->animation_phase(), 12);
  // The popover closes while it turns: still animating, but nothing runs until it opens again.
  window.hide();
  EXPECT_TRUE(spinner->is_animating());
  EXPECT_FALSE(loop.has_timers());
  loop.advance_seconds(1.0);
  EXPECT_EQ(spinner->animation_phase(), 12);
  window.show();
  loop.advance_seconds(0.5);
  EXPECT_EQ(spinner->animation_phase(), 18);
}

// fraction is (value - min) / (max - min) clamped to [0, 1]: 500000 / 2000000 gives 0.25, and
// 2500000 clamps to 1.
TEST_F(WidgetsTest, ProgressBarFillsByDoubleValues) {
  ProgressIndicator bar;
  bar.set_indeterminate(false);
  bar.set_min_value(0.0);
  bar.set_max_value(2'000'000.0);
  bar.set_double_value(500'000.0);
  EXPECT_DOUBLE_EQ(bar.fraction(), 0.25);
  bar.set_double_value(2'500'000.0);  // more sent than estimated: full
  EXPECT_DOUBLE_EQ(bar.fraction(), 1.0);
  // An empty range (min equals max, both 0) must not divide by zero: a value at the top reads full
  // and one below reads empty.
  bar.set_max_value(0.0);
  bar.set_double_value(0.0);
  EXPECT_DOUBLE_EQ(bar.fraction(), 1.0);
  bar.set_double_value(-1.0);
  EXPECT_DOUBLE_EQ(bar.fraction(), 0.0);
}

// One row of the table below: the value set, and the fraction and level expected for it.
struct LevelCase {
  double value;
  double fraction;
  LevelIndicator::Level level;
};

// Lets gtest name a failing case by its value instead of dumping the struct's bytes.
void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << "value " << c.value;
}

class LevelIndicatorTest : public UiTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelIndicatorTest, LevelAndFillFollowTheValue) {
  LevelIndicator indicator;
  indicator.set_min_value(0.0);
  indicator.set_max_value(20.0);
  indicator.set_warning_value(4.0);
  indicator.set_critical_value(7.0);
  indicator.set_double_value(GetParam().value);
  EXPECT_DOUBLE_EQ(indicator.fraction(), GetParam().fraction);
  EXPECT_EQ(indicator.level(), GetParam().level);
}

using L = LevelIndicator::Level;
// Thresholds are inclusive: 3.9 is normal, 4.0 warning, 6.9 warning, 7.0 critical. Values beyond
// max or below min clamp the fraction. Test names use the index because doubles cannot appear in
// gtest names.
INSTANTIATE_TEST_SUITE_P(
    Values, LevelIndicatorTest,
    ::testing::Values(LevelCase{0.0, 0.0, L::normal}, LevelCase{3.9, 3.9 / 20.0, L::normal},
                      LevelCase{4.0, 0.2, L::warning}, LevelCase{6.9, 6.9 / 20.0, L::warning},
                      LevelCase{7.0, 0.35, L::critical}, LevelCase{20.0, 1.0, L::critical},
                      LevelCase{25.0, 1.0, L::critical}, LevelCase{-3.0, 0.0, L::normal}),
    [](const auto& param_info) { return "value" + std::to_string(param_info.index); });

// 10 of 20 fills half of 200 pixels, so x=50 is filled and x=150 is not. Right-to-left mirrors the
// fill into the right half, so x=150 becomes filled.
TEST_F(WidgetsTest, LevelIndicatorPaintsItsFill) {
  LevelIndicator indicator;
  indicator.resize(200, 10);
  indicator.set_max_value(20.0);
  indicator.set_warning_value(15.0);
  indicator.set_critical_value(18.0);
  indicator.set_double_value(10.0);
  QImage picture = indicator.grab().toImage();
  EXPECT_EQ(picture.pixelColor(50, 5), LevelIndicator::color_of(L::normal));
  EXPECT_NE(picture.pixelColor(150, 5), LevelIndicator::color_of(L::normal));
  indicator.set_base_writing_direction(WritingDirection::right_to_left);
  picture = indicator.grab().toImage();
  EXPECT_EQ(picture.pixelColor(150, 5), LevelIndicator::color_of(L::normal));
}

// With critical below warning, the levels count downwards: at or under 5 is warning, at or under 2
// is critical, and 8 stays normal.
TEST_F(WidgetsTest, LevelIndicatorWithCriticalBelowWarningCountsDownwards) {
  LevelIndicator indicator;
  indicator.set_max_value(10.0);
  indicator.set_warning_value(5.0);
  indicator.set_critical_value(2.0);
  indicator.set_double_value(8.0);
  EXPECT_EQ(indicator.level(), L::normal);
  indicator.set_double_value(4.0);
  EXPECT_EQ(indicator.level(), L::warning);
  indicator.set_double_value(1.0);
  EXPECT_EQ(indicator.level(), L::critical);
}

// The field shows a QLineEdit while the text is one line and editable or selectable. It switches
// to a label when it is neither, or when the text has a newline, and the label keeps mouse
// selection.
TEST_F(WidgetsTest, TextFieldIsAFieldOrALabel) {
  TextField field;
  EXPECT_TRUE(field.shows_line_edit());
  field.set_string_value("typed");
  EXPECT_EQ(field.line_edit()->text().toStdString(), "typed");
  QTest::keyClicks(field.line_edit(), "!");
  EXPECT_EQ(field.string_value(), "typed!");
  int returned = 0;
  Target target(returned);
  field.on_action(target.action());
  // Return in the line edit fires on_action once.
  QTest::keyClick(field.line_edit(), Qt::Key_Return);
  EXPECT_EQ(returned, 1);

  field.set_editable(false);
  EXPECT_TRUE(field.shows_line_edit());  // still selectable, one line: scrolls and selects
  EXPECT_TRUE(field.line_edit()->isReadOnly());
  field.set_selectable(false);
  EXPECT_FALSE(field.shows_line_edit());
  field.set_selectable(true);
  field.set_string_value("two\nlines");
  EXPECT_FALSE(field.shows_line_edit());
  EXPECT_TRUE(field.label()->textInteractionFlags() & Qt::TextSelectableByMouse);

  // A secure field keeps its password-echo line edit even when not editable, so the text is never
  // shown in a label.
  SecureTextField secret;
  secret.set_editable(false);
  EXPECT_TRUE(secret.shows_line_edit());
  EXPECT_EQ(secret.line_edit()->echoMode(), QLineEdit::Password);
}

TEST_F(WidgetsTest, ButtonsRunTheirActionAndDrawImagesAlone) {
  Button button;
  int pressed = 0;
  Target target(pressed);
  button.on_action(target.action());
  button.perform_click();
  EXPECT_EQ(pressed, 1);
  // A disabled button ignores perform_click, so the count stays at 1.
  button.setEnabled(false);
  button.perform_click();
  EXPECT_EQ(pressed, 1);

  Button image_only;
  image_only.resize(25, 25);
  image_only.set_bordered(false);
  image_only.set_image_named("back");
  image_only.set_image_position(ImagePosition::image_only);
  ASSERT_FALSE(image_only.image().isNull());
  QImage picture = image_only.grab().toImage();
  // Any pixel that is not fully transparent shows the borderless image was drawn on its own.
  bool any_ink = false;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x)
      any_ink |= picture.pixelColor(x, y).alpha() > 0;
  }
  EXPECT_TRUE(any_ink);
}

// Names resolve with or without an extension. A missing name gives a null image and a log line,
// and an ImageView given that name stays empty.
TEST_F(WidgetsTest, ImagesAreFoundByNameWithOrWithoutExtension) {
  EXPECT_FALSE(Images::named("top_bg").isNull());
  EXPECT_EQ(Images::named("top_bg").deviceIndependentSize(), QSizeF(330, 57));
  EXPECT_FALSE(Images::named("quorbly.icns").isNull());
  EXPECT_TRUE(Images::named("no_such_picture").isNull());
  EXPECT_TRUE(logged("Image not found: no_such_picture"));
  ImageView view;
  view.set_image_named("no_such_picture");
  EXPECT_TRUE(view.image().isNull());
}

// The table asks make_view("row") for a recycled view first and builds one only on null. 400
// pixels of 100-pixel rows shows about four or five rows, so the count made stays small while the
// table is 50 × 100 = 5000 high.
TEST_F(WidgetsTest, TableViewReusesRowViews) {
  ScrollView scroll;
  ViewGeometry::set_frame(&scroll, Rect{0, 0, 330, 400});
  scroll.set_has_vertical_scroller(true);
  auto* table = new TableView();  // the scroll view takes it
  table->set_row_height(100);
  // Zero spacing puts row n at exactly n × 100, so row 20 sits at y = 2000.
  table->set_intercell_spacing(Size{0, 0});
  int made = 0;
  int rows = 50;
  std::map<QWidget*, int> shown_row;
  table->set_data_source([&] { return rows; },
                         [&](TableView& t, int row) {
                           QWidget* view = t.make_view("row");
                           if (!view) {
                             view = new View();  // the table takes it
                             // Tagging the new view with the identifier is what lets make_view
                             // hand it back for a later row.
                             TableView::set_identifier(view, "row");
                             ++made;
                           }
                           // Records the row each view was last given, so reuse can be checked
                           // against the row actually shown.
                           shown_row[view] = row;
                           return view;
                         });
  scroll.set_document_view(table);
  scroll.show();
  ScreenHarness::settle();
  table->tile();
  EXPECT_GE(made, 4);
  EXPECT_LE(made, 6);
  EXPECT_EQ(table->height(), 5000);
  EXPECT_EQ(table->visible_rows().front(), 0);

  table->scroll_row_to_top(20);
  EXPECT_EQ(table->visible_rows().front(), 20);
  EXPECT_LE(made, 7);  // rows scrolled away gave their views to the new ones
  QWidget* row20 = table->view_at_row(20, false);
  ASSERT_NE(row20, nullptr);
  EXPECT_EQ(shown_row[row20], 20);
  EXPECT_EQ(row20->geometry(), QRect(0, 2000, table->width(), 100));

  // Reloading with the same rows reuses the existing views; with zero rows nothing is visible.
  int before = made;
  table->reload_data();
  EXPECT_EQ(made, before);
  rows = 0;
  table->reload_data();
  EXPECT_TRUE(table->visible_rows().empty());
}

// Only the selected item's view is visible. Every item view, including one swapped in later, gets
// the same content box.
TEST_F(WidgetsTest, TabViewShowsTheSelectedItemsView) {
  TabView tabs;
  ViewGeometry::set_frame(&tabs, Rect{0, 0, 330, 195});
  auto* email = new View();  // the tab view takes these
  auto* status = new View();
  auto* link = new View();
  ViewGeometry::set_frame(email, Rect{16, 30, 298, 155});
  tabs.add_tab_view_item("email_share", "Email", email);
  tabs.add_tab_view_item("url_share", "Link", link);
  tabs.show();
  ScreenHarness::settle();
  EXPECT_EQ(tabs.selected_identifier(), "email_share");
  EXPECT_FALSE(email->isHidden());
  EXPECT_TRUE(link->isHidden());
  // A frame given before the view came into the tab gives way to the tab's content box.
  QRect box = email->geometry();
  EXPECT_EQ(box, tabs.item_view_rect());
  EXPECT_TRUE(tabs.content_rect().contains(box));
  EXPECT_GT(box.top(), tabs.tab_bar()->height() / 2);  // below the tabs: the tab view is flipped

  // Swapping an item's view hides the old one and gives the new one the box the old one had.
  tabs.set_view_of_item("email_share", status);
  EXPECT_TRUE(email->isHidden());
  EXPECT_FALSE(status->isHidden());
  EXPECT_EQ(tabs.view_of_item("email_share"), status);
  EXPECT_EQ(status->geometry(), box);

  tabs.select_tab_view_item("url_share");
  EXPECT_FALSE(link->isHidden());
  EXPECT_TRUE(status->isHidden());
  EXPECT_EQ(link->geometry(), box);
}

// The first item added is selected. An unknown title leaves the selection as it was and adds no
// item.
TEST_F(WidgetsTest, PopUpButtonSelectsByTitle) {
  PopUpButton popup;
  for (const char* title : {"Built-in Microphone", "USB Microphone", "No audio"}) {
    popup.add_item(title);
  }
  EXPECT_EQ(popup.title_of_selected_item(), "Built-in Microphone");
  popup.select_item_with_title("No audio");
  EXPECT_EQ(popup.index_of_selected_item(), 2);
  popup.select_item_with_title("Gone");
  EXPECT_EQ(popup.title_of_selected_item(), "No audio");
  EXPECT_EQ(popup.item_titles().size(), 3u);
}

TEST_F(WidgetsTest, MenuItemsCarryStatesAndKeyEquivalents) {
  Menu menu("Menu");
  // An item added with an empty action is disabled, serving as a heading.
  menu.add_item("Preferences:", {});
  int toggled = 0;
  Target launcher(toggled);
  QAction* launch = menu.add_item(" Launch on Login", launcher.action());
  menu.add_separator();
  int quits = 0;
  Target quitter(quits);
  QAction* quit = menu.add_item(" Quit", quitter.action(), "q");
  // The separator counts as one of the four items.
  EXPECT_EQ(menu.number_of_items(), 4);
  EXPECT_FALSE(menu.item_at(0)->isEnabled());
  Menu::set_state(launch, true);
  EXPECT_TRUE(Menu::state(launch));
  launch->trigger();
  EXPECT_EQ(toggled, 1);
  // The key equivalent "q" becomes the shortcut Ctrl+Q.
  EXPECT_EQ(quit->shortcut(), QKeySequence("Ctrl+Q"));
}

// Controls often outlive the screen that built them (a window still shows them): once their
// target is gone, using them does nothing (a call into it would be caught by the address
// sanitizer).
TEST_F(WidgetsTest, ControlsDoNothingOnceTheirTargetIsGone) {
  Button button;
  PopUpButton popup;
  popup.add_item("Built-in Microphone");
  TextField field;
  TokenField tokens;
  tokens.resize(300, 27);
  Menu menu("Menu");
  int calls = 0;
  auto target = std::make_unique<Target>(calls);
  button.on_action(target->action());
  popup.on_action(target->action());
  field.on_action(target->action());
  field.on_text_changed(target->action());
  tokens.on_change(target->action());
  QAction* item = menu.add_item("Item", target->action());
  // Each use fires exactly one action: click, activation, text change, Return, the comma that
  // makes "alpha" a token, and the menu trigger, giving 6.
  auto use_every_control = [&] {
    button.perform_click();
    // Emitting activated directly stands in for the user choosing an item.
    emit popup.activated(0);
    QTest::keyClicks(field.line_edit(), "x");
    QTest::keyClick(field.line_edit(), Qt::Key_Return);
    QTest::keyClicks(tokens.editor(), "alpha,");
    item->trigger();
  };
  use_every_control();
  EXPECT_EQ(calls, 6);

  // Destroying the target invalidates every weak pointer handed out, so a second round of use must
  // leave the count at 6.
  target.reset();
  use_every_control();
  EXPECT_EQ(calls, 6);
  EXPECT_TRUE(item->isEnabled());  // still an item, not a heading
}

}  // namespace
}  // namespace platform::ui
