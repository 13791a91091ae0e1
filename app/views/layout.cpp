/*
 * Builds the popover's header band with the view builder, putting the optional back button and
 * then the caller's block inside it.
 */
#include "app/views/layout.h"

#include "platform/ui/button.h"
#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::ui::Button;
using platform::ui::ImageView;
using platform::ui::ViewBuilder;

ImageView* Layout::popover_header(bool back_button, const std::function<void()>& block) {
  return ViewBuilder::subview<ImageView>("popover_header", {}, [&](ImageView&) {
    if (back_button) {
      Button* back = ViewBuilder::subview<Button>("back_to_idle_button");
      back->on_action({layout_weak_factory_.get_weak_ptr(), &Layout::back_to_idle});
    }
    // An empty block adds nothing.
    if (block) block();
  });
}

}  // namespace quorbly
