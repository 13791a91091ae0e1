#pragma once

#include <optional>
#include <string_view>

namespace platform::ui {

// Which parts of a view's frame follow a change of its superview's size. "min" and "max" are
// the margins at the smaller and larger coordinate: in a superview that is not flipped, min y
// is the bottom margin.
struct AutoresizingMask {
  enum Flag : unsigned {
    min_x_margin = 1u << 0,
    width_sizable = 1u << 1,
    max_x_margin = 1u << 2,
    min_y_margin = 1u << 3,
    height_sizable = 1u << 4,
    max_y_margin = 1u << 5,
  };
  unsigned flags = 0;

  bool has(Flag flag) const { return (flags & flag) != 0; }
  bool operator==(const AutoresizingMask&) const = default;

  static AutoresizingMask of(unsigned flags) { return AutoresizingMask{flags}; }
  // The named combinations the stylesheets use: flexible_width, fill, fill_top, fill_bottom,
  // fixed_middle_left, fixed_middle_right.
  static std::optional<AutoresizingMask> named(std::string_view name);
};

namespace autoresizing {
inline constexpr AutoresizingMask none{0};
inline constexpr AutoresizingMask flexible_width{AutoresizingMask::width_sizable};
inline constexpr AutoresizingMask fill{AutoresizingMask::width_sizable |
                                       AutoresizingMask::height_sizable};
inline constexpr AutoresizingMask fill_top{AutoresizingMask::width_sizable |
                                           AutoresizingMask::min_y_margin};
inline constexpr AutoresizingMask fill_bottom{AutoresizingMask::width_sizable |
                                              AutoresizingMask::max_y_margin};
inline constexpr AutoresizingMask fixed_middle_left{AutoresizingMask::min_y_margin |
                                                    AutoresizingMask::max_y_margin |
                                                    AutoresizingMask::max_x_margin};
inline constexpr AutoresizingMask fixed_middle_right{AutoresizingMask::min_y_margin |
                                                     AutoresizingMask::max_y_margin |
                                                     AutoresizingMask::min_x_margin};
}  // namespace autoresizing

}  // namespace platform::ui
