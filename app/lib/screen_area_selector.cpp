#include "app/lib/screen_area_selector.h"

#include <vector>

#include "platform/core/user_defaults.h"

namespace quorbly {

namespace {
constexpr const char* kSelectedArea = "selected_area";
}

void ScreenAreaSelector::reset_selection_area() {
  platform::core::UserDefaults::standard().store_setting(kSelectedArea, std::nullopt);
}

bool ScreenAreaSelector::has_selected_area() {
  auto stored = platform::core::UserDefaults::standard().read_setting(kSelectedArea);
  return stored && std::holds_alternative<std::vector<double>>(*stored);
}

std::optional<platform::core::Rect> ScreenAreaSelector::selection_area() {
  auto stored = platform::core::UserDefaults::standard().read_setting(kSelectedArea);
  auto* numbers = stored ? std::get_if<std::vector<double>>(&*stored) : nullptr;
  if (!numbers || numbers->size() != 4) return std::nullopt;
  return platform::core::Rect{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
}

bool ScreenAreaSelector::selected_area_ok(double, double, double width, double height) {
  return width > 100 && height > 100;
}

}  // namespace quorbly
