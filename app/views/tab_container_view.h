#pragma once

#include "platform/ui/view.h"

namespace quorbly {

// A view inside a tab: its coordinates are flipped, so its subviews' y counts down from its top.
class TabContainerView : public platform::ui::View {
 public:
  explicit TabContainerView(QWidget* parent = nullptr);
};

}  // namespace quorbly
