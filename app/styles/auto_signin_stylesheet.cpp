/*
 * Registers the "auto_signin" stylesheet for a 200 by 200 point screen with a spinner, a "Signing
 * in..." label and a borderless Cancel button. The label's look comes from the imported general
 * styles.
 */
#include "app/styles/stylesheets.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_auto_signin_stylesheet() {
  Stylesheet::define("auto_signin", [](Stylesheet& s) {
    s.import("general_styles");
    s.style("root", {{"frame", Frame{{0, 0}, {200, 200}}}});
    // The 27-point spinner centred in the 200-point-wide screen.
    s.style("loading", {{"frame", Frame{{100 - 14, 110}, {27, 27}}},
                        {"style", ProgressIndicatorStyle::spinning}});
    // Spans y 70 to 100, between the spinner above it (110 to 137) and Cancel below it (35 to 55).
    s.style("message", {{"extends", "label"},
                        {"frame", Frame{{0, 70}, {200, 30}}},
                        {"setAlignment", TextAlignment::center},
                        {"stringValue", "Signing in..."}});
    // Sits 50 points in from each side of the 200-point screen, since 50 plus its 100-point width
    // leaves 50.
    s.style("cancel_btn", {{"frame", Frame{{50, 35}, {100, 20}}},
                           {"title", "Cancel"},
                           {"font", Font::named("Helvetica", 14)},
                           {"bordered", false},
                           {"bezelStyle", BezelStyle::inline_bezel}});
  });
}

}  // namespace quorbly
