/*
 * Registers "choose_input_view_style", a screen with a microphone popup, a webcam popup, a
 * recording-area button and a Start Recording button, on top of the shared layout and label
 * styles. Each input row has a 24-point icon at x 60 and a control starting at x 100 or 105. The
 * rows are 40 points apart.
 */
#include "app/styles/stylesheets.h"
#include "app/views/popover_dimensions.h"
#include "platform/ui/color.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_choose_input_view_stylesheet() {
  Stylesheet::define("choose_input_view_style", [](Stylesheet& s) {
    s.import("layout");
    s.import("general_styles");
    s.style("root", {{"frame", Frame{{0, 0}, {POPOVER_WIDTH, 280}}}});
    s.style("title", {{"extends", "label"},
                      {"frame", Frame{{"50%-100", 0}, {210, 40}}},
                      {"stringValue", "Audio and video"},
                      {"setAlignment", TextAlignment::center},
                      {"font", Font::named("Helvetica Light", 17)},
                      {"textColor", Color::hsb(0.0, 0.0, 0.34, 1.0)}});
    // The 22-point icon starts 3 points above its 25-point popup, so both tops meet at 205 (183 +
    // 22 and 180 + 25). The rows below repeat this, meeting at 165 and at 125.
    s.style("audio_input_img",
            {{"frame", Frame{{60, 183}, {24, 22}}}, {"image", Image::named("microphone")}});
    s.style("audio_input_popup",
            {{"frame", Frame{{105, 180}, {170, 25}}}, {"autoenablesItems", true}});
    s.style("webcam_input_label",
            {{"frame", Frame{{60, 143}, {24, 22}}}, {"image", Image::named("webcam")}});
    s.style("webcam_input_popup",
            {{"frame", Frame{{105, 140}, {170, 25}}}, {"autoenablesItems", true}});
    s.style("screen_input_img",
            {{"frame", Frame{{60, 103}, {24, 22}}}, {"image", Image::named("recording_area")}});
    // Takes the place of a popup in the third row: it is 178 points wide from x 100, and its top
    // is also at 125.
    s.style("select_area_btn",
            {{"frame", Frame{{100, 100}, {178, 25}}}, {"bezelStyle", BezelStyle::rounded}});
    s.style("start_recording", {{"frame", Frame{{100, 45}, {150, 25}}},
                                {"title", "Start Recording"},
                                {"bezelStyle", BezelStyle::rounded}});
  });
}

}  // namespace quorbly
