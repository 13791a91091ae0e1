/*
 * Defines the `waiting_view` sheet: a 200-point square screen holding a centred spinner and a
 * centred label built on the shared `label` style.
 */
#include "app/styles/stylesheets.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_waiting_view_stylesheet() {
  Stylesheet::define("waiting_view", [](Stylesheet& s) {
    s.import("general_styles");
    // The spinner and label positions assume this 200-point width.
    s.style("root", {{"frame", Frame{{0, 0}, {200, 200}}}});
    // The 27-point spinner centred in the 200-point-wide screen, in whole points.
    s.style("loading", {{"frame", Frame{{200 / 2 - 27 / 2, 100}, {27, 27}}},
                        {"style", ProgressIndicatorStyle::spinning}});
    // The 20-point inset plus the 160-point width leaves 20 points on each side of the 200-point
    // screen.
    s.style("waiting_label", {{"extends", "label"},
                              {"frame", Frame{{20, 60}, {160, 30}}},
                              {"setAlignment", TextAlignment::center}});
  });
}

}  // namespace quorbly
