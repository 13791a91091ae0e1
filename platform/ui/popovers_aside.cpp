/*
 * Steps aside every popover window that is open when it is made, and brings back those still alive
 * when it is destroyed.
 */
#include "platform/ui/popovers_aside.h"

#include <QApplication>

namespace platform::ui {

PopoversAside::PopoversAside() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* popover = dynamic_cast<PopoverWindow*>(window);
    // Hidden popovers are skipped, so nothing closed comes back.
    if (!popover || !popover->isVisible()) continue;
    popover->step_aside();
    aside_.emplace_back(popover);
  }
}

PopoversAside::~PopoversAside() {
  for (const QPointer<PopoverWindow>& popover : aside_) {
    if (popover) popover->come_back();
  }
}

}  // namespace platform::ui
