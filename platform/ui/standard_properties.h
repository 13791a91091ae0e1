#pragma once

namespace platform::ui {

class PropertyRegistry;

// The style keys of the standard views: every view, text fields, buttons, image views,
// progress and level indicators, pop-up buttons, tab, scroll, text and table views, token fields.
class StandardProperties {
 public:
  static void register_all(PropertyRegistry& registry);
};

}  // namespace platform::ui
