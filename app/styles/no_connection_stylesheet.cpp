/*
 * Registers "no_connection", a 200 by 200 point screen with a centred message naming the
 * configured production host and a borderless Quit button.
 */
#include "app/lib/config.h"
#include "app/styles/stylesheets.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_no_connection_stylesheet() {
  Stylesheet::define("no_connection", [](Stylesheet& s) {
    s.import("general_styles");
    s.style("root", {{"frame", Frame{{0, 0}, {200, 200}}}, {"autoresizesSubviews", true}});
    // "10%" in and "80%" wide leave equal 10% margins. The text is joined from the hostname in
    // Config::settings() each time this block runs.
    s.style("message",
            {{"extends", "label"},
             {"frame", Frame{{"10%", "50%"}, {"80%", 50}}},
             {"stringValue", "Lost connection to " + Config::settings().production_hostname},
             {"setAlignment", TextAlignment::center}});
    // Centred in the 200-point-wide screen.
    s.style("quit_btn", {{"frame", Frame{{200 / 2 - 50 / 2, 20}, {50, 20}}},
                         {"title", "Quit"},
                         {"font", Font::named("Helvetica", 13)},
                         {"bordered", false},
                         {"bezelStyle", BezelStyle::inline_bezel},
                         {"focusRingType", FocusRingType::none}});
  });
}

}  // namespace quorbly
