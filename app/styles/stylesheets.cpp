#include "app/styles/stylesheets.h"

namespace quorbly {

void register_stylesheets() {
  define_general_styles();
  define_layout_stylesheet();
}

}  // namespace quorbly
