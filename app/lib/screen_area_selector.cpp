/*
 * Runs one area selection. select_area keeps the callback and opens a panel. draw_mouse_box_view
 * closes the panel and rounds the released rectangle up, then either stores it under the setting
 * or clears the setting and reports kTooSmall. The static helpers read that setting back.
 */
#include "app/lib/screen_area_selector.h"

#include <cmath>
#include <vector>

#include "platform/core/event_loop.h"
#include "platform/core/user_defaults.h"

namespace quorbly {

namespace {
constexpr const char* kSelectedArea = "selected_area";
}

ScreenAreaSelector::ScreenAreaSelector(platform::core::UserDefaults& defaults,
                                       PanelOpener open_panel)
    : defaults_(defaults), open_panel_(std::move(open_panel)) {}

ScreenAreaSelector::~ScreenAreaSelector() {
  if (panel_) panel_->order_out();
}

void ScreenAreaSelector::select_area(Callback callback) {
  callback_ = std::move(callback);
  // A second select_area while a panel is open replaces that panel, and the earlier callback is
  // dropped without being called.
  if (panel_) panel_->order_out();
  panel_ = open_panel_(*this);
}

void ScreenAreaSelector::draw_mouse_box_view(const platform::core::Rect& rect) {
  // Values are rounded up: a release of 100.2 by 150 becomes 101 by 150, which passes the over-100
  // check.
  const double x = std::ceil(rect.x);
  const double y = std::ceil(rect.y);
  const double width = std::ceil(rect.width);
  const double height = std::ceil(rect.height);
  if (panel_) {
    panel_->order_out();
    // The release being handled is the panel's own: it goes once that has returned.
    platform::core::EventLoop::main().post(
        [dropped = std::shared_ptr<Panel>(std::move(panel_))] {});
  }
  // The callback is moved out and cleared before it runs, so a later release finds nothing to call
  // and never calls it twice.
  Callback callback = std::move(callback_);
  callback_ = nullptr;
  // A rectangle that is not made of finite numbers is refused like a too small one.
  const bool finite =
      std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
  if (finite && selected_area_ok(x, y, width, height)) {
    defaults_.store_setting(kSelectedArea, std::vector<double>{x, y, width, height});
    if (callback) callback(width, height, std::nullopt);
  } else {
    if (callback) callback(std::nullopt, std::nullopt, std::string(kTooSmall));
    // Clearing after a refusal means a refused drag leaves no earlier stored area behind.
    reset_selection_area(defaults_);
  }
}

void ScreenAreaSelector::reset_selection_area(platform::core::UserDefaults& defaults) {
  defaults.store_setting(kSelectedArea, std::nullopt);
}

bool ScreenAreaSelector::has_selected_area(const platform::core::UserDefaults& defaults) {
  auto stored = defaults.read_setting(kSelectedArea);
  // Only a stored list of numbers counts here; selection_area further needs exactly four of them.
  return stored && std::holds_alternative<std::vector<double>>(*stored);
}

std::optional<platform::core::Rect> ScreenAreaSelector::selection_area(
    const platform::core::UserDefaults& defaults) {
  auto stored = defaults.read_setting(kSelectedArea);
  auto* numbers = stored ? std::get_if<std::vector<double>>(&*stored) : nullptr;
  if (!numbers || numbers->size() != 4) return std::nullopt;
  return platform::core::Rect{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
}

bool ScreenAreaSelector::selected_area_ok(double, double, double width, double height) {
  // Both sides must be strictly over 100, so 100 by 300 is refused. The position is not checked.
  return width > 100 && height > 100;
}

}  // namespace quorbly
