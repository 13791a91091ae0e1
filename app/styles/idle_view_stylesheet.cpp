/*
 * Registers the "idle_view" stylesheet: record and settings buttons, a scrolling table of
 * recordings, and blank, loading and failure states. header_button gives both header buttons the
 * same image-only, borderless, focus-ringless look, so only the image and frame differ between
 * them.
 */
#include "app/styles/stylesheets.h"
#include "app/views/popover_dimensions.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

namespace {

// Takes the frame by value and moves it into the keys, so callers can pass a temporary Frame.
StyleKeys header_button(const char* image, Frame frame) {
  return {{"frame", std::move(frame)},
          {"image", Image::named(image)},
          {"bordered", false},
          {"imagePosition", ImagePosition::image_only},
          {"buttonType", ButtonType::momentary_change},
          {"allowsMixedState", false},
          {"focusRingType", FocusRingType::none}};
}

}  // namespace

void define_idle_view_stylesheet() {
  Stylesheet::define("idle_view", [](Stylesheet& s) {
    s.import("layout");
    s.import("general_styles");
    s.style("root", {{"frame", Frame{{0, 0}, {POPOVER_WIDTH, POPOVER_HEIGHT}}}});
    // "50%-20" with width 39 runs the button from 20 points left of the middle to 19 points right
    // of it, so it is all but centred.
    s.style("start_recording", header_button("record_btn", Frame{{"50%-20", 13}, {39, 35}}));
    s.style("settings_button", header_button("settings_btn", Frame{{"89%", "50%-5"}, {18, 18}}));
    // Starts hidden and has the same 400-point frame as the table style below.
    s.style("scroll_view", {{"frame", Frame{{0, 0}, {POPOVER_WIDTH, 400}}},
                            {"hasVerticalScroller", true},
                            {"borderType", BorderType::none},
                            {"hidden", true},
                            {"drawsBackground", false}});
    // The rowHeight of 260 matches the height of the "container" style in the "recording_row"
    // stylesheet.
    s.style("table_view", {{"frame", Frame{{0, 0}, {POPOVER_WIDTH, 400}}},
                           {"autoresizingMask", autoresizing::fill},
                           {"rowHeight", 260},
                           {"intercellSpacing", Size{0, 0}},
                           {"gridStyleMask", TableGridStyle::none},
                           {"selectionHighlightStyle", SelectionHighlightStyle::none}});
    s.style("blank_slate",
            {{"frame", Frame{{40, 260}, {219, 107}}}, {"image", Image::named("blank_slate")}});
    // "50%-15" with width 30 centres the spinner. The same pattern centres the two labels below:
    // 80 is half of 160, and 140 is half of 280.
    s.style("loading", {{"frame", Frame{{"50%-15", "70%"}, {30, 30}}},
                        {"style", ProgressIndicatorStyle::spinning}});
    s.style("refreshing_data", {{"extends", "label"},
                                {"frame", Frame{{"50%-80", "60%"}, {160, 30}}},
                                {"alignment", TextAlignment::center},
                                {"stringValue", "Refreshing data"}});
    // In place of the list when it could not be fetched.
    s.style("load_failed", {{"extends", "label"},
                            {"frame", Frame{{"50%-140", "55%"}, {280, 30}}},
                            {"alignment", TextAlignment::center},
                            {"stringValue", "Your videos couldn't be loaded."},
                            {"hidden", true}});
    // Sits under the failure text, which spans 55% to 55% + 30, while this button spans 55% - 35
    // to 55% - 10, leaving a 10-point gap. Both start hidden.
    s.style("try_again", {{"frame", Frame{{"50%-50", "55%-35"}, {100, 25}}},
                          {"title", "Try Again"},
                          {"bezelStyle", BezelStyle::rounded},
                          {"hidden", true}});
  });
}

}  // namespace quorbly
