#pragma once

#include "platform/core/pasteboard.h"

namespace platform::ui {

// The desktop clipboard through QClipboard. Main thread only.
class QtPasteboard final : public core::Pasteboard {
 public:
  void clear_contents() override;
  bool set_string(const std::string& text) override;
  std::vector<std::string> items() const override;
};

}  // namespace platform::ui
