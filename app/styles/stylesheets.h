#pragma once

namespace quorbly {

// Registers every named stylesheet of the application (each sheet's body runs when the sheet is
// first used). Called once while the application loads.
void register_stylesheets();

// The shared sheets: `general_styles` (the text style `label`) and `layout` (the popover's
// header band and its back button).
void define_general_styles();
void define_layout_stylesheet();

}  // namespace quorbly
