/*
 * Puts the inherited line edit into password echo before refreshing the field.
 */
#include "platform/ui/secure_text_field.h"

namespace platform::ui {

SecureTextField::SecureTextField(QWidget* parent) : TextField(parent) {
  line_edit()->setEchoMode(QLineEdit::Password);
  refresh();
}

}  // namespace platform::ui
