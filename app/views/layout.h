#pragma once

#include <functional>

#include "platform/core/weak_ptr.h"
#include "platform/ui/image_view.h"

namespace quorbly {

// Layout operations shared by the popover's screens, for use while a screen builds its view.
class Layout {
 public:
  virtual ~Layout() = default;

 protected:
  // Adds the header band (style `popover_header`) to the current parent; inside it, the back
  // button (style `back_to_idle_button`, which calls back_to_idle) when asked for, then what the
  // block adds. Answers the header.
  platform::ui::ImageView* popover_header(bool back_button = false,
                                          const std::function<void()>& block = {});

  // The back button's action; screens that ask for the button implement it.
  virtual void back_to_idle() {}

 private:
  // The header's controls hold the screen weakly: a window may show them after the screen is
  // gone. Last member of this part of the screen.
  platform::core::WeakPtrFactory<Layout> layout_weak_factory_{this};
};

}  // namespace quorbly
