/*
 * Registers "logged_out_view", a 330 by 500 point screen with an icon and title on top, and a
 * sign-in pane and a registration pane over the same area. The registration pane starts hidden.
 * Small helpers build the repeated pieces: labelled input rows, link-like buttons, red error text
 * and square main buttons. This leaves each pane to set only names, titles and positions.
 */
#include "app/styles/stylesheets.h"
#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

namespace {

// A label above its field, both as wide as their container.
void input_field_styles(Stylesheet& s, const std::string& name, double y, const char* label) {
  // Adds three styles named from the prefix; for example, "email" gives email_field_container,
  // email_label and email_field. Inside the 60-point container, the field spans 0 to 25 and the
  // label 35 to 50.
  s.style(name + "_field_container", {{"frame", Frame{{0, y}, {"100%", 60}}}});
  s.style(name + "_label", {{"extends", "label"},
                            {"frame", Frame{{0, 35}, {"100%", 15}}},
                            {"font", Font::named("Helvetica", 15)},
                            {"stringValue", label}});
  s.style(name + "_field", {{"frame", Frame{{0, 0}, {"100%", 25}}}});
}

// A link-like button: its title alone, no bezel.
StyleKeys inline_button(const char* title, double font_size, Frame frame) {
  return {{"frame", std::move(frame)},
          {"title", title},
          {"font", Font::named("Helvetica", font_size)},
          {"bordered", false},
          {"bezelStyle", BezelStyle::inline_bezel}};
}

// A failure's text, red and centred, in the gap above its pane's button.
StyleKeys error_text(Frame frame) {
  return {{"extends", "label"},
          {"frame", std::move(frame)},
          {"font", Font::named("Helvetica", 12)},
          {"alignment", TextAlignment::center},
          {"textColor", Color::hsb(0.0, 0.8, 0.75, 1.0)}};
}

// A titled button in 16-point Helvetica with the square bezel, used for each pane's main action.
StyleKeys square_button(const char* title, Frame frame) {
  return {{"frame", std::move(frame)},
          {"title", title},
          {"font", Font::named("Helvetica", 16)},
          {"bezelStyle", BezelStyle::regular_square}};
}

}  // namespace

void define_logged_out_view_stylesheet() {
  Stylesheet::define("logged_out_view", [](Stylesheet& s) {
    s.import("general_styles");
    s.style("root", {{"frame", Frame{{0, 0}, {330, 500}}}});
    s.style("icon",
            {{"frame", Frame{{50, 415}, {55, 44}}}, {"image", Image::named("quorbly.icns")}});
    s.style("title", {{"extends", "label"},
                      {"frame", Frame{{115, 420}, {180, 31}}},
                      {"font", Font::named("Helvetica Neue", 25)},
                      {"textColor", Color::hsb(0.2, 0.33, 0.21, 1.0)},
                      {"stringValue", "Quorbly"}});

    // The sign-in pane is 270 points wide from x 30, leaving 30 points on each side of the
    // 330-point screen.
    s.style("login_view", {{"frame", Frame{{30, 60}, {270, 330}}}});
    s.style("google_login_btn", {{"frame", Frame{{"50%-123", 270}, {246, 54}}},
                                 {"image", Image::named("Red-signin-Long-base-44dp")},
                                 {"bordered", false},
                                 {"imagePosition", ImagePosition::image_only}});
    // Starts hidden and covers y 260 to 310, overlapping the Google button, which spans 270 to
    // 324.
    s.style("loggin_in_now", {{"frame", Frame{{0, 260}, {"100%", 50}}}, {"hidden", true}});
    s.style("loggin_in_now_label", {{"extends", "label"},
                                    {"frame", Frame{{0, 0}, {"100%", 50}}},
                                    {"stringValue", "Please wait..."}});
    s.style("or_separator",
            {{"frame", Frame{{0, 230}, {267, 11}}}, {"image", Image::named("or_separator")}});
    // The email rows fill 170 to 230 and the password rows 110 to 170, stacked without a gap below
    // the separator at 230.
    input_field_styles(s, "email", 170, "Email");
    input_field_styles(s, "password", 110, "Password");
    // The error text at 20 to 50 sits between the create-account link (0 to 20) and Sign In (50 to
    // 85).
    s.style("login_error", error_text(Frame{{0, 20}, {"100%", 30}}));
    s.style("login_btn", square_button("Sign In", Frame{{0, 50}, {"100%", 35}}));
    s.style("display_register_btn",
            inline_button("Create New Account", 17, Frame{{0, 0}, {"100%", 20}}));

    // Starts hidden over the same area as the sign-in pane, 350 points high from y 30.
    s.style("register_view", {{"frame", Frame{{30, 30}, {270, 350}}}, {"hidden", true}});
    // These rows start at 300, 240 and 180, which are 60 apart, each step as tall as one
    // container.
    input_field_styles(s, "register_name", 300, "Name");
    input_field_styles(s, "register_email", 240, "Email");
    input_field_styles(s, "register_password", 180, "Password");
    // Follows the sign-in pane's layout: the error at 150 to 180 sits just above the button at 115
    // to 150, with Cancel lower at 60 to 90.
    s.style("register_error", error_text(Frame{{0, 150}, {"100%", 30}}));
    s.style("register_btn", square_button("Create New Account", Frame{{0, 115}, {"100%", 35}}));
    s.style("cancel_register", inline_button("Cancel", 13, Frame{{0, 60}, {"100%", 30}}));

    // Centred in the 330-point-wide screen.
    s.style("quit_btn", inline_button("Quit", 13, Frame{{330.0 / 2 - 250.0 / 2, 20}, {250, 20}}));
  });
}

}  // namespace quorbly
