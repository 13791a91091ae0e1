#pragma once

#include <memory>

#include "app/lib/screen_area_selector.h"
#include "app/views/draw_mouse_box_view.h"

namespace quorbly {

// The borderless panel of an area selection: always on top, covering the main screen exactly,
// the screen dimmed behind it. Without a compositor a window cannot be translucent, so the
// panel then shows one screenshot of the screen, dimmed, as its background.
class AreaSelectionPanel : public ScreenAreaSelector::Panel {
 public:
  explicit AreaSelectionPanel(ScreenAreaSelector& selector);
  ~AreaSelectionPanel() override;

  // Opens the application's panel for a selector.
  static std::unique_ptr<ScreenAreaSelector::Panel> open(ScreenAreaSelector& selector);

  void order_out() override;
  DrawMouseBoxView* view() const { return view_.get(); }

 private:
  std::unique_ptr<DrawMouseBoxView> view_;
};

}  // namespace quorbly
