#pragma once

namespace quorbly {

// Registers every named stylesheet of the application (each sheet's body runs when the sheet is
// first used). Called once while the application loads.
void register_stylesheets();

// The shared sheets: `general_styles` (the text style `label`) and `layout` (the popover's
// header band and its back button).
void define_general_styles();
void define_layout_stylesheet();

// The sheets of the sign-in, automatic sign-in and no-connection screens.
void define_logged_out_view_stylesheet();
void define_auto_signin_stylesheet();
void define_no_connection_stylesheet();
// The sharing screen's sheet.
void define_share_view_stylesheet();

// The sheets of the recording screens: input choice, waiting and recording.
void define_choose_input_view_stylesheet();
void define_waiting_view_stylesheet();
void define_recording_view_stylesheet();
// Beside the webcam window; no view uses it yet.
void define_loading_camera_view_stylesheet();
// The idle screen, its list rows (`recording_row`, and `share_recording_row` for the share
// screen) and the welcome window.
void define_idle_view_stylesheet();
void define_recording_row_stylesheets();
void define_welcome_stylesheet();

}  // namespace quorbly
