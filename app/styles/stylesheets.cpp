/*
 * Calls the thirteen sheet definitions in turn, so one call at load time registers every
 * stylesheet that the views look up by name.
 */
#include "app/styles/stylesheets.h"

namespace quorbly {

void register_stylesheets() {
  // `general_styles`, which the other sheets import by name, is defined first.
  define_general_styles();
  define_layout_stylesheet();
  define_logged_out_view_stylesheet();
  define_auto_signin_stylesheet();
  define_no_connection_stylesheet();
  define_choose_input_view_stylesheet();
  define_waiting_view_stylesheet();
  define_recording_view_stylesheet();
  define_loading_camera_view_stylesheet();
  define_idle_view_stylesheet();
  define_recording_row_stylesheets();
  define_welcome_stylesheet();
  define_share_view_stylesheet();
}

}  // namespace quorbly
