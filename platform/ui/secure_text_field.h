#pragma once

#include "platform/ui/text_field.h"

namespace platform::ui {

// A text field whose characters are shown as bullets (passwords).
class SecureTextField : public TextField {
 public:
  explicit SecureTextField(QWidget* parent = nullptr);

 protected:
  bool always_line_edit() const override { return true; }
};

}  // namespace platform::ui
