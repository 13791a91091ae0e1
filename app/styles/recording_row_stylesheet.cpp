/*
 * Registers two stylesheets for one recording in a list. "recording_row" lays out a 300 by 260
 * point container holding several parts. There is a 300 by 188 thumbnail with a play mark, a
 * spinner and a duration overlay. Action buttons sit below it, the creation time above it, and
 * hidden upload status texts on it. "share_recording_row" imports all of this and hides the rows
 * above and below and the spacer, keeping the thumbnail and its overlays.
 */
#include "app/styles/stylesheets.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_recording_row_stylesheets() {
  Stylesheet::define("recording_row", [](Stylesheet& s) {
    s.import("general_styles");
    // The 260-point height matches the idle table's rowHeight. x 15 shifts the content right.
    s.style("container", {{"frame", Frame{{15, 0}, {300, 260}}}});
    s.style("below_row", {{"frame", Frame{{0, 0}, {300, 50}}}});
    // Has no frame of its own. It is the base that the three buttons below extend, each adding its
    // own frame and image.
    s.style("action_buttons", {{"bordered", false},
                               {"imagePosition", ImagePosition::image_only},
                               {"buttonType", ButtonType::momentary_change}});
    s.style("link_button", {{"extends", "action_buttons"},
                            {"frame", Frame{{160, 20}, {69, 17}}},
                            {"image", Image::named("link_btn")}});
    s.style("email_button", {{"extends", "action_buttons"},
                             {"frame", Frame{{85, 20}, {57, 17}}},
                             {"image", Image::named("email_btn")}});
    // Starts hidden, flush with the 300-point row's right edge, since 285 + 15 = 300.
    s.style("trash_button", {{"extends", "action_buttons"},
                             {"frame", Frame{{285, 20}, {15, 17}}},
                             {"image", Image::named("trash_btn")},
                             {"hidden", true}});
    // Spans y 45 to 233 of the 260-point container.
    s.style("video_thumbnail", {{"frame", Frame{{0, 45}, {300, 188}}},
                                {"imagePosition", ImagePosition::image_only},
                                {"bordered", false},
                                {"imageScaling", ImageScaling::proportionally_down}});
    // These upload status pieces start hidden. The message at 145 to 175 sits just above the
    // 9-point bar at 135 to 144.
    s.style("uploading_message", {{"extends", "label"},
                                  {"frame", Frame{{0, 145}, {"100%", 30}}},
                                  {"stringValue", "Uploading remaining..."},
                                  {"alignment", TextAlignment::center},
                                  {"font", Font::named("Helvetica", 14)},
                                  {"textColor", Color::hsb(0, 0, 0.3, 1.0)},
                                  {"hidden", true}});
    s.style("uploading_progress", {{"frame", Frame{{0, 135}, {"100%", 9}}},
                                   {"autoresizingMask", autoresizing::flexible_width},
                                   {"style", ProgressIndicatorStyle::bar},
                                   {"controlSize", ControlSize::small},
                                   {"indeterminate", false},
                                   {"hidden", true}});
    // Starts hidden and sits lower, at 80 to 110, in a lighter grey with brightness 0.5.
    s.style("safe_to_send_message", {{"extends", "label"},
                                     {"frame", Frame{{0, 80}, {"100%", 30}}},
                                     {"stringValue", "It's safe to send but don't shut down"},
                                     {"alignment", TextAlignment::center},
                                     {"font", Font::named("Helvetica", 13)},
                                     {"textColor", Color::hsb(0, 0, 0.5, 1.0)},
                                     {"hidden", true}});
    // "100%-30" with height 20 places the row 10 points below the container's top.
    s.style("above_row", {{"frame", Frame{{0, "100%-30"}, {300, 20}}}});
    s.style("created_at", {{"extends", "label"},
                           {"frame", Frame{{0, 0}, {90, 20}}},
                           {"font", Font::named("Helvetica Light", 12)},
                           {"textColor", Color::hsb(0, 0, 0.5, 1.0)}});
    s.style("spacer", {{"frame", Frame{{5, 0}, {334, 1}}},
                       {"image", Image::named("spacer")},
                       {"imageFrameStyle", ImageFrameStyle::photo}});

    // The thumbnail's parts.
    s.style("play_watermark", {{"frame", Frame{{"50%-41", "50%-41"}, {82, 82}}},
                               {"image", Image::named("play_btn")},
                               {"hidden", true}});
    // "50%-15" with 30 points centres the spinner both ways, as "50%-41" with 82 points centres
    // the play mark.
    s.style("loading_thumbnail", {{"frame", Frame{{"50%-15", "50%-15"}, {30, 30}}},
                                  {"style", ProgressIndicatorStyle::spinning}});
    s.style("loading_thumbnail_label", {{"extends", "label"},
                                        {"frame", Frame{{0, 125}, {"100%", 30}}},
                                        {"alignment", TextAlignment::center},
                                        {"font", Font::named("Helvetica", 13)},
                                        {"textColor", Color::hsb(0, 0, 0.3, 1.0)},
                                        {"stringValue", "Fetching thumbnail..."}});
    // Pinned to the top right corner, because "100%-45" with width 45 and "100%-20" with height 20
    // both end at the container's edges. Its two colours are black at 9% and 15% opacity.
    s.style("duration_view", {{"frame", Frame{{"100%-45", "100%-20"}, {45, 20}}},
                              {"starting_color", Color::hsb(0, 0, 0, 0.09)},
                              {"ending_color", Color::hsb(0, 0, 0, 0.15)}});
    // A width of "100%-3" with right alignment keeps the text 3 points in from the overlay's right
    // edge.
    s.style("duration_label", {{"extends", "label"},
                               {"frame", Frame{{0, 0}, {"100%-3", "100%"}}},
                               {"alignment", TextAlignment::right},
                               {"font", Font::named("Helvetica", 13)},
                               {"textColor", Color::hsb(0, 0, 1.0, 1.0)},
                               {"stringValue", "00:00"}});
  });

  // Only adds hidden to the three surrounding parts. Every other style, frames included, comes
  // through the import.
  Stylesheet::define("share_recording_row", [](Stylesheet& s) {
    s.import("recording_row");
    s.style("below_row", {{"hidden", true}});
    s.style("above_row", {{"hidden", true}});
    s.style("spacer", {{"hidden", true}});
  });
}

}  // namespace quorbly
