/*
 * Registers the "layout" stylesheet, which the idle, input choice, recording and share screens
 * import for their common header band and back button.
 */
#include "app/styles/stylesheets.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_layout_stylesheet() {
  Stylesheet::define("layout", [](Stylesheet& s) {
    // A band 57 points high across the top of the screen.
    s.style("popover_header", {{"frame", Frame{{0, "100%-57"}, {"100%", 57}}},
                               {"autoresizingMask", autoresizing::fill_top},
                               {"image", Image::named("top_bg")}});
    // Image-only, borderless and without a focus ring, 25 points square. It sets mixed state and
    // focus ring through the "set"-prefixed keys.
    s.style("back_to_idle_button", {{"frame", Frame{{13, 18}, {25, 25}}},
                                    {"image", Image::named("back")},
                                    {"bordered", false},
                                    {"imagePosition", ImagePosition::image_only},
                                    {"setAllowsMixedState", false},
                                    {"setFocusRingType", FocusRingType::none}});
  });
}

}  // namespace quorbly
