/*
 * Registers "recording_view": a "00:00" time label, an indicator with warning and critical values,
 * and Pause and Stop buttons, built on the shared layout and label styles.
 */
#include "app/styles/stylesheets.h"
#include "app/views/popover_dimensions.h"
#include "platform/ui/autoresizing_mask.h"
#include "platform/ui/color.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_recording_view_stylesheet() {
  Stylesheet::define("recording_view", [](Stylesheet& s) {
    s.import("layout");
    s.import("general_styles");
    s.style("root", {{"frame", Frame{{0, 0}, {POPOVER_WIDTH, 200}}}});
    // "50%-50" with width 100 centres the label.
    s.style("time_label", {{"extends", "label"},
                           {"frame", Frame{{"50%-50", 8}, {100, 40}}},
                           {"stringValue", "00:00"},
                           {"setAlignment", TextAlignment::center},
                           {"font", Font::named("Helvetica", 24)},
                           {"textColor", Color::hsb(0.0, 0.0, 0.34, 1.0)}});
    // The indicator runs from 0 to 20, with warning at 4 and critical at 7, and starts at 0. Its y
    // is 60 points under POPOVER_HEIGHT instead of a percentage.
    s.style("time_left_indicator", {{"frame", Frame{{0, POPOVER_HEIGHT - 60}, {"100%", 10}}},
                                    {"warningValue", 4.0},
                                    {"criticalValue", 7.0},
                                    {"minValue", 0.0},
                                    {"maxValue", 20.0},
                                    {"doubleValue", 0.0},
                                    {"enabled", true},
                                    {"baseWritingDirection", WritingDirection::left_to_right}});
    // "33%-40" with width 80 centres Pause on the one-third mark, and Stop uses "66%-40" for the
    // two-thirds mark. Each button keeps its side through its own autoresizing mask.
    s.style("pause_resume_recording", {{"frame", Frame{{"33%-40", 70}, {80, 40}}},
                                       {"title", "Pause"},
                                       {"bezelStyle", BezelStyle::rounded},
                                       {"autoresizingMask", autoresizing::fixed_middle_left}});
    s.style("stop_recording", {{"frame", Frame{{"66%-40", 70}, {80, 40}}},
                               {"title", "Stop"},
                               {"bezelStyle", BezelStyle::rounded},
                               {"autoresizingMask", autoresizing::fixed_middle_right}});
  });
}

}  // namespace quorbly
