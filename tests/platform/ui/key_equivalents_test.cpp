/*
 * Tests KeyEquivalents. action_for maps a key press to an edit action name, or gives null for keys
 * it passes through. eventFilter consumes mapped key presses and hands the action to the focused
 * widget. send_action delivers an action to the nearest widget up the parent chain that performs
 * it.
 */
#include "platform/ui/key_equivalents.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include "tests/support/ui/ui_test.h"

namespace platform::ui {
namespace {

struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  quint32 native;
  // Expected action name, compared as a string.
  const char* action;  // null: passed through
};

void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.name;
}

class KeyEquivalentsTest : public test_support::UiTest,
                           public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyEquivalentsTest, Table) {
  // The native value is passed along with the Qt key and modifiers, and a non-zero value changes
  // the result in the table.
  const char* action =
      KeyEquivalents::action_for(GetParam().key, GetParam().modifiers, GetParam().native);
  if (GetParam().action) {
    ASSERT_NE(action, nullptr);
    EXPECT_STREQ(action, GetParam().action);
  } else {
    EXPECT_EQ(action, nullptr);
  }
}

// Only Ctrl alone maps X, C, V, Z and A. Ctrl+Shift maps only Z, to redo. Ctrl+Alt, a missing
// Ctrl, keys outside the set and the case with native 0x2 all give null.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEquivalentsTest,
    ::testing::Values(
        KeyCase{"CtrlX", Qt::Key_X, Qt::ControlModifier, 0, "cut"},
        KeyCase{"CtrlC", Qt::Key_C, Qt::ControlModifier, 0, "copy"},
        KeyCase{"CtrlV", Qt::Key_V, Qt::ControlModifier, 0, "paste"},
        KeyCase{"CtrlZ", Qt::Key_Z, Qt::ControlModifier, 0, "undo"},
        KeyCase{"CtrlA", Qt::Key_A, Qt::ControlModifier, 0, "selectAll"},
        KeyCase{"CtrlShiftZ", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 0, "redo"},
        KeyCase{"CtrlShiftC", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, 0, nullptr},
        KeyCase{"CtrlAltC", Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, 0, nullptr},
        KeyCase{"CtrlZWithCapsLock", Qt::Key_Z, Qt::ControlModifier, 0x2, nullptr},
        KeyCase{"PlainC", Qt::Key_C, Qt::NoModifier, 0, nullptr},
        KeyCase{"CtrlQ", Qt::Key_Q, Qt::ControlModifier, 0, nullptr},
        KeyCase{"CtrlW", Qt::Key_W, Qt::ControlModifier, 0, nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class KeyRoutingTest : public test_support::UiTest {};

// A mapped KeyPress is consumed and acted on: Ctrl+A selects the field's text. Ctrl+Q is not
// mapped, so it is left for other handlers. A KeyRelease is never consumed, even for a mapped key.
TEST_F(KeyRoutingTest, EditsGoToTheFocusedFieldAndOtherKeysPassThrough) {
  KeyEquivalents filter;
  QLineEdit field;
  field.setText("hello");
  field.show();
  field.setFocus();
  QKeyEvent select_all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(filter.eventFilter(&field, &select_all));
  EXPECT_EQ(field.selectedText(), "hello");
  QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(filter.eventFilter(&field, &quit));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
  EXPECT_FALSE(filter.eventFilter(&field, &release));
}

// send_action returns false when no widget performs cut, yet the filter still consumes Ctrl+X.
TEST_F(KeyRoutingTest, AnEditNobodyDoesIsStillTaken) {
  KeyEquivalents filter;
  QWidget plain;
  EXPECT_FALSE(KeyEquivalents::send_action(&plain, "cut"));
  QKeyEvent cut(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(filter.eventFilter(&plain, &cut));
}

TEST_F(KeyRoutingTest, TheEditGoesUpToTheNearestWidgetThatDoesIt) {
  QLineEdit field;
  field.setText("abc");
  // inner is owned by field and is deleted with it.
  auto* inner = new QWidget(&field);
  // inner does not select text itself, so the action climbs to the parent QLineEdit.
  EXPECT_TRUE(KeyEquivalents::send_action(inner, "selectAll"));
  EXPECT_EQ(field.selectedText(), "abc");
}

}  // namespace
}  // namespace platform::ui
