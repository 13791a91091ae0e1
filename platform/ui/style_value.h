#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ui/autoresizing_mask.h"
#include "platform/ui/color.h"
#include "platform/ui/frame.h"
#include "platform/ui/geometry.h"

namespace platform::ui {

// A font as the stylesheets name it: a family name ("Helvetica", "Helvetica Light",
// "Helvetica Neue") or the user font, at a size in points.
struct Font {
  std::string name;  // empty for the user font
  double size = 13.0;

  static Font named(std::string name, double size) { return Font{std::move(name), size}; }
  static Font user(double size) { return Font{{}, size}; }
  bool is_user_font() const { return name.empty(); }
  bool operator==(const Font&) const = default;
};

// A named image of the application's resources, loaded when a view first needs it.
struct Image {
  std::string name;
  static Image named(std::string name) { return Image{std::move(name)}; }
  bool operator==(const Image&) const = default;
};

// One of the named constants of style_constants.h.
struct EnumConstant {
  std::type_index type;
  int value;
  bool operator==(const EnumConstant&) const = default;
};

// A list of names (the styles that `extends` names).
using Names = std::vector<std::string>;

class StyleKeys;

// One value of a style key.
class StyleValue {
 public:
  StyleValue() = default;
  StyleValue(bool value) : value_(value) {}
  template <class N>
  requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>) StyleValue(N value)
      : value_(static_cast<double>(value)) {}
  StyleValue(const char* text) : value_(std::string(text)) {}
  StyleValue(std::string text) : value_(std::move(text)) {}
  StyleValue(Color color) : value_(color) {}
  StyleValue(Font font) : value_(std::move(font)) {}
  StyleValue(Image image) : value_(std::move(image)) {}
  StyleValue(Frame frame) : value_(std::move(frame)) {}
  StyleValue(Size size) : value_(size) {}
  StyleValue(AutoresizingMask mask) : value_(mask) {}
  StyleValue(Names names) : value_(std::move(names)) {}
  StyleValue(StyleKeys keys);
  template <class E>
  requires std::is_enum_v<E> StyleValue(E constant)
      : value_(EnumConstant{typeid(E), static_cast<int>(constant)}) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
  std::optional<bool> as_bool() const;
  std::optional<double> as_number() const;  // numbers, and texts that spell one
  std::optional<std::string> as_text() const;
  std::optional<Color> as_color() const;
  std::optional<Font> as_font() const;
  std::optional<Image> as_image() const;
  std::optional<Frame> as_frame() const;
  std::optional<Size> as_size() const;
  std::optional<AutoresizingMask> as_autoresizing_mask() const;  // also from the named texts
  std::optional<Names> as_names() const;                         // a list, or one name
  const StyleKeys* as_keys() const;
  template <class E>
  requires std::is_enum_v<E> std::optional<E> as()
  const {
    if (auto* c = std::get_if<EnumConstant>(&value_); c && c->type == typeid(E)) {
      return static_cast<E>(c->value);
    }
    return std::nullopt;
  }

  // A short description for log lines.
  std::string describe() const;

 private:
  std::variant<std::monostate, bool, double, std::string, Color, Font, Image, Frame, Size,
               AutoresizingMask, Names, EnumConstant, std::shared_ptr<const StyleKeys>>
      value_;
};

// A set of style keys and their values. A key given twice keeps the later value.
class StyleKeys {
 public:
  using Map = std::map<std::string, StyleValue>;

  StyleKeys() = default;
  StyleKeys(std::initializer_list<std::pair<const std::string, StyleValue>> keys);

  void set(const std::string& key, StyleValue value) { map_[key] = std::move(value); }
  const StyleValue* find(const std::string& key) const;
  bool contains(const std::string& key) const { return map_.count(key) != 0; }
  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  const Map& map() const { return map_; }

  // Adds the keys of `other` that this set lacks; where both hold a set of keys under one key,
  // the two are merged by the same rule.
  void add_missing(const StyleKeys& other);
  // Takes over every key of `other`, the values of `other` winning (nested sets merged).
  void override_with(const StyleKeys& other);

 private:
  Map map_;
};

}  // namespace platform::ui
