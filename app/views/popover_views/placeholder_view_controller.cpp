/*
 * Gives a screen that has no controller of its own a popover-sized view with the screen's name as
 * a centred label. The constructor defines the "placeholder_screen" stylesheet before layout runs.
 */
#include "app/views/popover_views/placeholder_view_controller.h"

#include <mutex>

#include "app/views/popover_dimensions.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

namespace {

void define_placeholder_stylesheet() {
  static std::once_flag defined;
  // call_once defines the stylesheet a single time, even when several placeholders are created.
  std::call_once(defined, [] {
    Stylesheet::define("placeholder_screen", [](Stylesheet& s) {
      s.import("general_styles");
      s.style("root", {{"frame", Frame{{0, 0}, {POPOVER_WIDTH, POPOVER_HEIGHT}}}});
      // The label is 30 high and starts 15 above the middle, so it sits centred on POPOVER_HEIGHT
      // / 2.
      s.style("screen_name", {{"extends", "label"},
                              {"frame", Frame::rect(0, POPOVER_HEIGHT / 2 - 15, POPOVER_WIDTH, 30)},
                              {"setAlignment", TextAlignment::center}});
    });
  });
}

}  // namespace

PlaceholderViewController::PlaceholderViewController(std::string screen_name)
    : ViewController("placeholder_screen"), screen_name_(std::move(screen_name)) {
  define_placeholder_stylesheet();
}

void PlaceholderViewController::layout() {
  ViewBuilder::subview<TextField>("screen_name", {{"stringValue", screen_name_}});
}

}  // namespace quorbly
