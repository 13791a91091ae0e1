#include "app/styles/stylesheets.h"
#include "platform/ui/stylesheet.h"

namespace quorbly {

using namespace platform::ui;

void define_general_styles() {
  Stylesheet::define("general_styles", [](Stylesheet& s) {
    // A text field as a plain label: no bezel, no background, neither editable nor selectable.
    s.style("label", {{"bezeled", false},
                      {"drawsBackground", false},
                      {"editable", false},
                      {"selectable", false}});
  });
}

}  // namespace quorbly
