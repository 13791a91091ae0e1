/*
 * The enum types whose constants stylesheets give as property values. StyleValue wraps a constant
 * as EnumConstant together with its type. as<E>() returns it only for that same type, so names
 * repeated across enums, such as none, stay distinct.
 */
#pragma once

// The named constants that stylesheets give as values of the properties they belong to.

namespace platform::ui {

enum class TextAlignment { left, center, right, justified, natural };
enum class BezelStyle { rounded, regular_square, inline_bezel, shadowless_square, small_square };
enum class ButtonType { momentary_light, momentary_change, push_on_push_off, toggle, on_off };
enum class ImagePosition {
  no_image,
  image_only,
  image_left,
  image_right,
  image_above,
  image_below
};
enum class ImageScaling {
  proportionally_down,
  axes_independently,
  none,
  proportionally_up_or_down
};
enum class ImageFrameStyle { none, photo, gray_bezel, groove, button };
enum class FocusRingType { default_type, none, exterior };
enum class BorderType { none, line, bezel, groove };
enum class ProgressIndicatorStyle { bar, spinning };
enum class ControlSize { regular, small, mini };
enum class TableGridStyle { none, solid_vertical, solid_horizontal };
enum class SelectionHighlightStyle { none, regular };
enum class WritingDirection { natural, left_to_right, right_to_left };
enum class LevelIndicatorStyle { continuous_capacity, discrete_capacity };

}  // namespace platform::ui
