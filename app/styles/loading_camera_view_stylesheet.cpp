/*
 * Registers "loading_camera_view": a 30-point spinner and a centred grey "Fetching thumbnail..."
 * label, built on the general label style.
 */
#include "app/styles/stylesheets.h"
#include "platform/ui/color.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_loading_camera_view_stylesheet() {
  Stylesheet::define("loading_camera_view", [](Stylesheet& s) {
    s.import("general_styles");
    s.style("spinner",
            {{"frame", Frame{{30, 30}, {30, 30}}}, {"style", ProgressIndicatorStyle::spinning}});
    // Uses the same frame, font, colour and text as the loading_thumbnail_label of
    // "recording_row", with the general "label" look underneath through extends.
    s.style("loading_thumbnail_label", {{"extends", "label"},
                                        {"frame", Frame{{0, 125}, {"100%", 30}}},
                                        {"setAlignment", TextAlignment::center},
                                        {"font", Font::named("Helvetica", 13)},
                                        {"textColor", Color::hsb(0.0, 0.0, 0.3, 1.0)},
                                        {"stringValue", "Fetching thumbnail..."}});
  });
}

}  // namespace quorbly
