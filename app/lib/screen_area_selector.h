#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/geometry.h"
#include "platform/core/weak_ptr.h"

namespace platform::core {
class UserDefaults;
}

namespace quorbly {

// The recording area the user drags out over the main screen, kept under the setting
// "selected_area" as four numbers (x, y, width, height in points from the main screen's
// bottom-left corner, each rounded up). One selector runs one selection: it opens the panel,
// takes the dragged rectangle on release, stores it or refuses it, and calls back once.
class ScreenAreaSelector {
 public:
  static constexpr const char* kTooSmall = "Recording area too small";

  // (width, height) of the stored area, or the refusal's text.
  using Callback = std::function<void(std::optional<double> width, std::optional<double> height,
                                      std::optional<std::string> error)>;
  // The panel over the main screen while the selection runs. It reports the release to the
  // selector's draw_mouse_box_view and is dropped as the selection ends.
  class Panel {
   public:
    virtual ~Panel() = default;
    // Takes the panel off the screen at once; the object itself is dropped later, since the
    // release being handled may be its own.
    virtual void order_out() = 0;
  };
  using PanelOpener = std::function<std::unique_ptr<Panel>(ScreenAreaSelector& selector)>;

  // Keeps the released area in `defaults`, which outlives it.
  ScreenAreaSelector(platform::core::UserDefaults& defaults, PanelOpener open_panel);
  ~ScreenAreaSelector();
  ScreenAreaSelector(const ScreenAreaSelector&) = delete;
  ScreenAreaSelector& operator=(const ScreenAreaSelector&) = delete;

  // Shows the panel; the callback runs once, when the selection is released.
  void select_area(Callback callback);
  // The released rectangle, in points from the main screen's bottom-left corner.
  void draw_mouse_box_view(const platform::core::Rect& rect);
  bool selecting() const { return panel_ != nullptr; }

  platform::core::WeakPtr<ScreenAreaSelector> get_weak_ptr() {
    return weak_factory_.get_weak_ptr();
  }

  static void reset_selection_area(platform::core::UserDefaults& defaults);
  static bool has_selected_area(const platform::core::UserDefaults& defaults);
  // None without a stored area, or when what is stored is not four numbers.
  static std::optional<platform::core::Rect> selection_area(
      const platform::core::UserDefaults& defaults);
  static bool selected_area_ok(double x, double y, double width, double height);

 private:
  platform::core::UserDefaults& defaults_;
  PanelOpener open_panel_;
  Callback callback_;
  std::unique_ptr<Panel> panel_;
  platform::core::WeakPtrFactory<ScreenAreaSelector> weak_factory_{this};
};

}  // namespace quorbly
