#pragma once

#include <QPointer>

#include <vector>

#include "platform/ui/popover_window.h"

namespace platform::ui {

// For as long as a modal window (an alert) has the keyboard: the popovers that were open step
// aside, and come back as they were once it is answered, unless something closed or opened them
// meanwhile. Main thread only.
class PopoversAside {
 public:
  PopoversAside();
  ~PopoversAside();
  PopoversAside(const PopoversAside&) = delete;
  PopoversAside& operator=(const PopoversAside&) = delete;

 private:
  std::vector<QPointer<PopoverWindow>> aside_;
};

}  // namespace platform::ui
