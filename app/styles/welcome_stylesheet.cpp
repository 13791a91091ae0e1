/*
 * Defines the `welcome` sheet for the 520x550 sign-in window. It holds a faint bluish gradient
 * backdrop, the application icon, a title, the Gmail sign-in button, an encryption note, and a
 * bordered box with a lock icon and explanatory text. A full-window `logging_in_box` starts hidden
 * and holds a registration message and a spinner. Most labels extend the shared `label` style and
 * override its font, colour or alignment.
 */
#include "app/styles/stylesheets.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_welcome_stylesheet() {
  Stylesheet::define("welcome", [](Stylesheet& s) {
    s.import("general_styles");
    s.style("root", {{"frame", Frame{{0, 0}, {520, 550}}}});
    // Percent sizes follow the root, so the gradient fills the whole window.
    s.style("welcome_box", {{"frame", Frame{{0, 0}, {"100%", "100%"}}},
                            {"starting_color", Color::hsb(0.6, 0.01, 0.98, 1.0)},
                            {"ending_color", Color::hsb(0.58, 0.03, 0.95, 1.0)}});
    // Horizontally centred: 200 + 120 / 2 = 260, half of the 520-point width.
    s.style("icon",
            {{"frame", Frame{{200, 380}, {120, 120}}}, {"image", Image::named("quorbly.icns")}});
    // The title is full width with centred alignment, so it stays centred at any window width.
    s.style("welcome_message", {{"extends", "label"},
                                {"frame", Frame{{0, 300}, {"100%", 30}}},
                                {"stringValue", "Welcome to Quorbly"},
                                {"alignment", TextAlignment::center},
                                {"font", Font::named("Helvetica Neue", 24)},
                                {"textColor", Color::hsb(0.0, 0.0, 0.23, 1.0)}});
    // Centred in the 520-point window.
    s.style("login_with_gmail", {{"frame", Frame{{260 - 246 / 2, 210}, {246, 54}}},
                                 {"image", Image::named("Red-signin-Long-base-44dp")},
                                 {"bordered", false},
                                 {"imagePosition", ImagePosition::image_only}});
    s.style("connection_encrypted", {{"extends", "label"},
                                     {"frame", Frame{{0, 180}, {"100%", 20}}},
                                     {"stringValue", "Connection is encrypted"},
                                     {"alignment", TextAlignment::center},
                                     {"font", Font::named("Helvetica", 13)},
                                     {"textColor", Color::hsb(0.0, 0.0, 0.65, 1.0)}});
    // Inset 20 points on both sides: 20 + 480 + 20 = 520.
    s.style("bottom_box", {{"frame", Frame{{20, 20}, {480, 90}}},
                           {"starting_color", Color::hsb(0.0, 0.0, 0.98, 1.0)},
                           {"border_color", Color::hsb(0.0, 0.0, 0.82, 1.0)},
                           {"border_width", 1.0}});
    s.style("big_lock_icon",
            {{"frame", Frame{{25, 23}, {40, 48}}}, {"image", Image::named("big_lock_icon")}});
    s.style("gmail_info_text",
            {{"extends", "label"},
             {"frame", Frame{{90, 17}, {345, 55}}},
             {"stringValue",
              "By signing in with Gmail you'll be able to send beautiful video emails directly "
              "from the Quorbly application.\nIt's safe and easy."},
             {"textColor", Color::hsb(0.0, 0.0, 0.7, 1.0)}});
    // Covers the window and starts hidden, so only the sign-in content shows at first.
    s.style("logging_in_box", {{"frame", Frame{{0, 0}, {"100%", "100%"}}}, {"hidden", true}});
    s.style("logging_in_now", {{"extends", "label"},
                               {"frame", Frame{{0, "60%"}, {"100%", 30}}},
                               {"stringValue", "Finishing registration and logging in"},
                               {"alignment", TextAlignment::center}});
    // "50%-15" puts the 30-point spinner's left edge half its width left of the middle, which
    // centres it.
    s.style("loading", {{"frame", Frame{{"50%-15", "70%"}, {30, 30}}},
                        {"style", ProgressIndicatorStyle::spinning}});
  });
}

}  // namespace quorbly
