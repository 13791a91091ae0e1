/*
 * Registers "share_view", a screen of tabs for sharing a video. The Email tab holds a form and a
 * sending-status pane; the Link tab holds a read-only link field, a copy button and a privacy
 * note. The form and the status pane share one frame. The status pane starts hidden, as do its
 * check mark, error icon and Back button. The form's rows are stacked in 30-point steps with
 * 5-point gaps.
 */
#include "app/styles/stylesheets.h"
#include "app/views/popover_dimensions.h"
#include "platform/ui/autoresizing_mask.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_share_view_stylesheet() {
  Stylesheet::define("share_view", [](Stylesheet& s) {
    s.import("layout");
    s.import("general_styles");
    // autoresizesSubviews lets the tabs and their contents, whose masks are set below, follow the
    // root's size.
    s.style("root",
            {{"frame", Frame{{0, 0}, {POPOVER_WIDTH, 450}}}, {"autoresizesSubviews", true}});
    s.style("title", {{"extends", "label"},
                      {"frame", Frame{{"50%-100", 0}, {200, 40}}},
                      {"stringValue", "Share Video"},
                      {"setAlignment", TextAlignment::center},
                      {"font", Font::named("Helvetica Light", 17)},
                      {"textColor", Color::hsb(0.0, 0.0, 0.34, 1.0)}});
    s.style("share_tabs", {{"frame", Frame{{0, 0}, {"100%", 195}}},
                           {"autoresizingMask", autoresizing::fill_bottom}});

    // The form of the "Email" tab; inside the tabs y counts down from the top.
    s.style("email_share_tab_view", {{"frame", Frame{{16, 30}, {"100%-32", "100%-40"}}},
                                     {"autoresizingMask", autoresizing::fill}});
    // Leaves the right 55 points of the row for Send.
    s.style("recipients", {{"frame", Frame{{0, 0}, {"100%-55", 27}}}, {"font", Font::user(13.0)}});
    s.style("send_button", {{"frame", Frame{{"100%-57", 0}, {60, 27}}},
                            {"title", "Send"},
                            {"buttonType", ButtonType::momentary_light},
                            {"bezelStyle", BezelStyle::rounded}});
    // 30 + 5 puts Subject one 30-point step and one 5-point gap below the recipients. With y
    // counting down, it spans 35 to 62.
    s.style("subject", {{"frame", Frame{{0, 30 + 5}, {"100%", 27}}},
                        {"autoresizingMask", autoresizing::flexible_width},
                        {"font", Font::user(13.0)}});
    // Two steps and two gaps, 70 in all, put the message box below Subject. At 80 points tall, it
    // ends at 150.
    s.style("message_scroll_view", {{"frame", Frame{{0, 30 * 2 + 5 * 2}, {"100%", 80}}},
                                    {"hasVerticalScroller", true},
                                    {"autoresizingMask", autoresizing::fill_bottom},
                                    {"borderType", BorderType::bezel}});
    // Fills its scroll view and accepts plain text only.
    s.style("message", {{"frame", Frame{{0, 0}, {"100%", "100%"}}},
                        {"autoresizingMask", autoresizing::fill},
                        {"font", Font::user(13.0)},
                        {"fieldEditor", false},
                        {"richText", false}});

    // The status of a send, in place of the form.
    s.style("sending_email_tab_view", {{"frame", Frame{{16, 30}, {"100%-32", "100%-40"}}},
                                       {"autoresizingMask", autoresizing::fill},
                                       {"hidden", true}});
    // "50%-13" with width 27 centres the spinner. The check mark and error icon, also at y 30, use
    // "50%-15" and "50%-16" for their 32- and 34-point widths, so all three share one spot.
    s.style("sending_email_spinner", {{"frame", Frame{{"50%-13", 30}, {27, 27}}},
                                      {"style", ProgressIndicatorStyle::spinning}});
    s.style("check_mark", {{"frame", Frame{{"50%-15", 30}, {32, 32}}},
                           {"image", Image::named("check_mark")},
                           {"hidden", true}});
    s.style("error_icon", {{"frame", Frame{{"50%-16", 30}, {34, 34}}},
                           {"image", Image::named("error_icon")},
                           {"hidden", true}});
    // The status text sits below the icons at 70 to 105, and the Back button follows at 110 to
    // 140.
    s.style("sending_status", {{"extends", "label"},
                               {"frame", Frame{{0, 70}, {"100%", 35}}},
                               {"setAlignment", TextAlignment::center}});
    s.style("try_again_button", {{"frame", Frame{{"50%-35", 110}, {70, 30}}},
                                 {"title", "Back"},
                                 {"bezelStyle", BezelStyle::rounded},
                                 {"hidden", true}});

    // The "Link" tab.
    s.style("url_share_container", {});
    // 280 points wide from x 15, so it spans 15 to 295. It is selectable but not editable, so the
    // link can be selected and copied by hand but not changed.
    s.style("url_field", {{"frame", Frame{{15, 20}, {280, 20}}},
                          {"font", Font::user(12.0)},
                          {"editable", false},
                          {"selectable", true},
                          {"setAlignment", TextAlignment::center}});
    s.style("copy_url_button", {{"frame", Frame{{90, 50}, {130, 30}}},
                                {"title", "Copy Link"},
                                {"bezelStyle", BezelStyle::rounded}});
    s.style("lock_icon",
            {{"frame", Frame{{40, 100}, {26, 30}}}, {"image", Image::named("lock_icon")}});
    // Starts at x 80, beside the 26-point lock icon at 40 to 66. The newline in stringValue splits
    // the text into two lines.
    s.style("private_description",
            {{"extends", "label"},
             {"frame", Frame{{80, 100}, {200, 30}}},
             {"font", Font::named("Helvetica", 11)},
             {"textColor", Color::hsb(0.0, 0.0, 0.48, 1.0)},
             {"stringValue",
              "Your video is private but can be seen\nby anyone you share the link with"}});
  });
}

}  // namespace quorbly
