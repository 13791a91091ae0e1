/*
 * Drives the Qt alert presenter's modal alerts the way a person would. Before each run_modal or
 * show_alert call, which returns only once the alert is answered, a test arms when_alert_is_up.
 * Its timer fires inside the alert's own loop, finds the active message box, and clicks a button
 * or presses a key there. The tests check the index returned for clicks, Return and Escape, and
 * that texts show as plain text in the popover's font at a minimum width. They also check that an
 * alert given no buttons has one OK, and that default-mode timers of the main loop wait while the
 * alert is up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cctype>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/qt_event_loop.h"
#include "platform/ui/appearance.h"
#include "platform/ui/qt_alert_presenter.h"
#include "tests/support/ui/ui_test.h"

namespace platform::ui {
namespace {

using test_support::ScreenHarness;
using test_support::UiTest;

// Waits, without blocking Qt, for the alert to come up and then does what the person does.
void when_alert_is_up(std::function<void(QMessageBox&)> person) {
  auto* poll = new QTimer();  // deletes itself once it has acted
  // The slot holds the timer and the action; the timer is the context object, so the connection
  // goes when the timer is deleted.
  QObject::connect(poll, &QTimer::timeout, poll, [poll, person = std::move(person)] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A person answers an alert once it is on screen and has the keyboard.
    if (!box || !box->isVisible() || !box->isActiveWindow()) return;
    // Stopped and queued for deletion before the action runs, because the action can close the box
    // and spin events, and a second firing would act twice; deleteLater rather than delete because
    // the timer is still inside its own signal.
    poll->stop();
    poll->deleteLater();
    person(*box);
  });
  // Polls every 5 ms; it first fires once events are processed, which is inside the modal loop
  // that run_modal starts.
  poll->start(5);
}

// Matches the whole title exactly and returns nullptr when no button has it, which the click test
// asserts on.
QAbstractButton* button_titled(QMessageBox& box, const std::string& title) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text().toStdString() == title) return button;
  }
  return nullptr;
}

// Where a key goes when a person presses it: the widget with the keyboard focus.
QWidget* key_target(QMessageBox& box) {
  // A focus outside the box fails the expectation, and the key then goes to the box itself, so the
  // alert still gets an answer and run_modal returns.
  QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus && box.isAncestorOf(focus));
  return focus && box.isAncestorOf(focus) ? focus : &box;
}

class QtAlertPresenterTest : public UiTest {
 protected:
  // Declared before the presenter, so the loop is built first and destroyed last.
  core::QtEventLoop loop_;
  QtAlertPresenter presenter_;
};

struct Choice {
  std::vector<std::string> buttons;
  std::string clicked;
  // Position of clicked in buttons, the value run_modal should return.
  std::size_t answer;
};

void PrintTo(const Choice& choice, std::ostream* os) {
  *os << "click \"" << choice.clicked << "\"";
}

class QtAlertChoiceTest : public QtAlertPresenterTest,
                          public ::testing::WithParamInterface<Choice> {};

TEST_P(QtAlertChoiceTest, AnswersTheIndexOfTheButtonClicked) {
  const Choice& choice = GetParam();
  bool clicked = false;
  when_alert_is_up([&](QMessageBox& box) {
    QAbstractButton* button = button_titled(box, choice.clicked);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    clicked = true;
  });
  core::Alert alert{"Question", "Details", core::AlertStyle::warning, choice.buttons};
  EXPECT_EQ(presenter_.run_modal(alert), choice.answer);
  // Shows the answer came from the click, not from the alert closing some other way.
  EXPECT_TRUE(clicked);
}

INSTANTIATE_TEST_SUITE_P(TwoButtons, QtAlertChoiceTest,
                         ::testing::Values(Choice{{"Yes", "No"}, "Yes", 0},
                                           Choice{{"Yes", "No"}, "No", 1},
                                           Choice{{"Quit", "Cancel"}, "Quit", 0},
                                           Choice{{"Quit", "Cancel"}, "Cancel", 1},
                                           Choice{{"Yes, delete", "Cancel"}, "Yes, delete", 0},
                                           Choice{{"Yes, delete", "Cancel"}, "Cancel", 1}),
                         [](const ::testing::TestParamInfo<Choice>& param_info) {
                           // Builds the test name from the answer and the titles, with everything
                           // but letters and digits dropped; answer 0 of {"Yes, delete", "Cancel"}
                           // gives Click0OfYesdeleteCancel.
                           std::string name =
                               "Click" + std::to_string(param_info.param.answer) + "Of";
                           for (const std::string& title : param_info.param.buttons) {
                             for (char c : title) {
                               if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                           }
                           return name;
                         });

TEST_F(QtAlertPresenterTest, ReturnPicksTheFirstButtonAndEscapeTheLast) {
  // Each pass arms its own poll before its own alert; Return is expected to give 0, the first
  // button, and Escape 1, the last of the two.
  for (auto [key, answer] : {std::pair{Qt::Key_Return, 0}, std::pair{Qt::Key_Escape, 1}}) {
    when_alert_is_up([key](QMessageBox& box) { QTest::keyClick(key_target(box), key); });
    core::Alert alert{"Quit?", "", core::AlertStyle::warning, {"Quit", "Cancel"}};
    EXPECT_EQ(presenter_.run_modal(alert), std::size_t(answer)) << "key " << key;
  }
}

TEST_F(QtAlertPresenterTest, WarningShowsItsIconAndTextsAsTheyAre) {
  std::string shown_text;
  std::string shown_details;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool has_picture = false;
  std::vector<std::string> titles;
  std::vector<std::string> marked_up;
  when_alert_is_up([&](QMessageBox& box) {
    for (QLabel* label : box.findChildren<QLabel*>()) {
      // Any non-empty label whose format is not plain text is recorded, so a label Qt might read
      // as rich text fails the check at the end.
      if (!label->text().isEmpty() && label->textFormat() != Qt::PlainText)
        marked_up.push_back(label->text().toStdString());
    }
    shown_text = box.text().toStdString();
    shown_details = box.informativeText().toStdString();
    icon = box.icon();
    // A non-null pixmap means a picture is actually shown for the warning, not just the icon value
    // set.
    has_picture = !box.iconPixmap().isNull();
    for (QAbstractButton* button : box.buttons())
      titles.push_back(button->text().toStdString());
    std::cout << "screenshot: " << ScreenHarness::save_png(&box, "alert_warning") << "\n";
    QTest::keyClick(key_target(box), Qt::Key_Return);
  });
  // Both texts hold tags and an ampersand; they must come back from the box unchanged.
  core::Alert alert{"Delete <b>this</b> video?",
                    "The server said: <i>gone</i> & <b>done</b>",
                    core::AlertStyle::warning,
                    {"Yes, delete", "Cancel"}};
  EXPECT_EQ(presenter_.run_modal(alert), 0u);
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_TRUE(has_picture);
  EXPECT_EQ(shown_text, alert.message);
  EXPECT_EQ(shown_details, alert.informative_text);
  EXPECT_EQ(titles.size(), 2u);
  EXPECT_THAT(marked_up, ::testing::IsEmpty());  // texts are never read as markup
}

TEST_F(QtAlertPresenterTest, TextsAreLaidOutWideInThePopoversFont) {
  const QFont popover_font = Appearance::default_font();
  int text_width = 0;
  std::vector<std::string> other_fonts;
  when_alert_is_up([&](QMessageBox& box) {
    for (QLabel* label : box.findChildren<QLabel*>()) {
      // Labels holding a pixmap show the icon and are skipped; the one showing the informative
      // text gives the width.
      if (!label->pixmap().isNull()) continue;
      if (label->text() == box.informativeText()) text_width = label->width();
      if (label->font().family() != popover_font.family() ||
          label->font().pixelSize() != popover_font.pixelSize()) {
        other_fonts.push_back(label->text().toStdString());
      }
    }
    std::cout << "screenshot: " << ScreenHarness::save_png(&box, "alert_wide") << "\n";
    QTest::keyClick(key_target(box), Qt::Key_Escape);
  });
  presenter_.run_modal({"Your email was not sent",
                        "The mail server could not be reached. Check your connection and try "
                        "again; the message is kept until then.",
                        core::AlertStyle::warning,
                        {"Try Again", "Cancel"}});
  EXPECT_GE(text_width, QtAlertPresenter::kMinimumTextWidth);
  EXPECT_THAT(other_fonts, ::testing::IsEmpty());
}

TEST_F(QtAlertPresenterTest, WithoutButtonsTheAlertHasOneOk) {
  std::vector<std::string> titles;
  when_alert_is_up([&](QMessageBox& box) {
    for (QAbstractButton* button : box.buttons())
      titles.push_back(button->text().toStdString());
    QTest::keyClick(key_target(box), Qt::Key_Return);
  });
  // show_alert takes only the texts; the test expects the box to add a single OK button.
  presenter_.show_alert("Could not connect", "Try again later");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles.front(), "OK");
}

// Default-mode timers of the main loop wait while the alert is up and fire once afterwards;
// common-mode timers keep running.
TEST_F(QtAlertPresenterTest, DefaultModeTimersAreHeldWhileTheAlertIsUp) {
  auto& main = core::EventLoop::main();
  int one_shot = 0;
  int repeating = 0;
  int common = 0;
  // A 1 ms one-shot, a 50 ms repeating beat and a 20 ms beat in common modes, all on the main
  // loop.
  main.post_after(core::seconds(0.001), [&] { ++one_shot; });
  core::TimerId beat = main.post_repeating(core::seconds(0.05), [&] { ++repeating; });
  core::TimerId common_beat = main.post_repeating(
      core::seconds(0.02), [&] { ++common; }, core::TimerMode::common_modes);
  int one_shot_while_up = -1;
  int repeating_while_up = -1;
  when_alert_is_up([&](QMessageBox& box) {
    // Answer once the common-mode beat has gone round long enough for the others to be due.
    auto* wait = new QTimer(&box);
    QObject::connect(wait, &QTimer::timeout, &box, [&, wait] {
      // Eight common beats take at least 160 ms, well past the 1 ms and 50 ms timers, so those
      // would have fired by now if they were not held.
      if (common < 8) return;
      wait->stop();
      one_shot_while_up = one_shot;
      repeating_while_up = repeating;
      QTest::mouseClick(button_titled(box, "Cancel"), Qt::LeftButton);
    });
    wait->start(5);
  });
  core::Alert alert{"Stop recording?", "", core::AlertStyle::warning, {"Stop", "Cancel"}};
  // Cancel is the second button, index 1.
  EXPECT_EQ(presenter_.run_modal(alert), 1u);
  EXPECT_EQ(one_shot_while_up, 0);
  EXPECT_EQ(repeating_while_up, 0);

  QElapsedTimer waited;
  waited.start();
  // Pumps events for up to 5 s until the held one-shot fires after the alert has closed.
  while (one_shot == 0 && waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(one_shot, 1);
  EXPECT_EQ(repeating, 1);  // once, although its beat came round several times
  // Both repeating timers capture the test's locals by reference, so they are cancelled before
  // those go away.
  main.cancel(beat);
  main.cancel(common_beat);
}

}  // namespace
}  // namespace platform::ui
