/*
 * Implements the typed accessors of StyleValue. Each accessor returns nullopt unless the held
 * alternative fits or converts as shown, describes a value for log lines, and implements the two
 * merge rules of StyleKeys. Stylesheet uses add_missing to combine collected styles and
 * override_with to merge a style defined twice.
 */
#include "platform/ui/style_value.h"

#include <charconv>

#include "platform/ui/frame_rule.h"

namespace platform::ui {

StyleValue::StyleValue(StyleKeys keys)
    : value_(std::make_shared<const StyleKeys>(std::move(keys))) {}

std::optional<bool> StyleValue::as_bool() const {
  if (auto* b = std::get_if<bool>(&value_)) return *b;
  // Numbers count as bools: 0 is false and anything else is true.
  if (auto* n = std::get_if<double>(&value_)) return *n != 0.0;
  return std::nullopt;
}

std::optional<double> StyleValue::as_number() const {
  if (auto* n = std::get_if<double>(&value_)) return *n;
  if (auto* s = std::get_if<std::string>(&value_)) {
    // A text containing '%' is refused, because there is no base here. Other texts are evaluated
    // by FrameRule without one.
    if (s->find('%') != std::string::npos) return std::nullopt;
    return FrameRule::calculate(FrameComponent(*s), std::nullopt);
  }
  return std::nullopt;
}

std::optional<std::string> StyleValue::as_text() const {
  if (auto* s = std::get_if<std::string>(&value_)) return *s;
  return std::nullopt;
}

std::optional<Color> StyleValue::as_color() const {
  if (auto* c = std::get_if<Color>(&value_)) return *c;
  return std::nullopt;
}

std::optional<Font> StyleValue::as_font() const {
  if (auto* f = std::get_if<Font>(&value_)) return *f;
  return std::nullopt;
}

std::optional<Image> StyleValue::as_image() const {
  if (auto* i = std::get_if<Image>(&value_)) return *i;
  // A text is taken as the name of an image.
  if (auto* s = std::get_if<std::string>(&value_)) return Image{*s};
  return std::nullopt;
}

std::optional<Frame> StyleValue::as_frame() const {
  if (auto* f = std::get_if<Frame>(&value_)) return *f;
  return std::nullopt;
}

std::optional<Size> StyleValue::as_size() const {
  if (auto* s = std::get_if<Size>(&value_)) return *s;
  return std::nullopt;
}

std::optional<AutoresizingMask> StyleValue::as_autoresizing_mask() const {
  if (auto* m = std::get_if<AutoresizingMask>(&value_)) return *m;
  if (auto* s = std::get_if<std::string>(&value_)) return AutoresizingMask::named(*s);
  // Only numbers from 0 up to below 64 are accepted. The cast drops any fraction, so 5.7 gives
  // mask 5.
  if (auto* n = std::get_if<double>(&value_); n && *n >= 0 && *n < 64) {
    return AutoresizingMask::of(static_cast<unsigned>(*n));
  }
  return std::nullopt;
}

std::optional<Names> StyleValue::as_names() const {
  if (auto* n = std::get_if<Names>(&value_)) return *n;
  // A single text becomes a list of one name.
  if (auto* s = std::get_if<std::string>(&value_)) return Names{*s};
  return std::nullopt;
}

const StyleKeys* StyleValue::as_keys() const {
  // The pointer stays valid while this value, or a copy sharing the set, lives.
  if (auto* k = std::get_if<std::shared_ptr<const StyleKeys>>(&value_)) return k->get();
  return nullptr;
}

std::string StyleValue::describe() const {
  struct Describe {
    std::string operator()(std::monostate) const { return "nothing"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double n) const { return FrameComponent(n).describe(); }
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
    std::string operator()(const Color&) const { return "a colour"; }
    std::string operator()(const Font& f) const {
      // An empty name is the user font.
      return "font " + (f.name.empty() ? std::string("(user)") : f.name);
    }
    std::string operator()(const Image& i) const { return "image \"" + i.name + "\""; }
    std::string operator()(const Frame& f) const {
      return "[[" + f.x.describe() + ", " + f.y.describe() + "], [" + f.width.describe() + ", " +
             f.height.describe() + "]]";
    }
    std::string operator()(const Size&) const { return "a size"; }
    std::string operator()(const AutoresizingMask&) const { return "an autoresizing mask"; }
    std::string operator()(const Names&) const { return "a list of names"; }
    std::string operator()(const EnumConstant&) const { return "a constant"; }
    std::string operator()(const std::shared_ptr<const StyleKeys>&) const {
      return "a set of keys";
    }
  };
  return std::visit(Describe{}, value_);
}

StyleKeys::StyleKeys(std::initializer_list<std::pair<const std::string, StyleValue>> keys) {
  // A key given twice keeps the later value, because operator[] overwrites.
  for (const auto& [key, value] : keys)
    map_[key] = value;
}

const StyleValue* StyleKeys::find(const std::string& key) const {
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

// Existing plain values are kept. Only where both sides hold a set is the result a recursive
// merge.
void StyleKeys::add_missing(const StyleKeys& other) {
  for (const auto& [key, value] : other.map_) {
    auto it = map_.find(key);
    if (it == map_.end()) {
      map_.emplace(key, value);
    } else if (const StyleKeys* mine = it->second.as_keys()) {
      if (const StyleKeys* theirs = value.as_keys()) {
        StyleKeys merged = *mine;
        merged.add_missing(*theirs);
        // The merged copy replaces the shared pointer, so other holders of the old set are
        // unaffected.
        it->second = StyleValue(std::move(merged));
      }
    }
  }
}

// For example, {a:1, n:{x:1, y:2}} overridden by {n:{y:3}, b:2} gives {a:1, b:2, n:{x:1, y:3}}.
void StyleKeys::override_with(const StyleKeys& other) {
  for (const auto& [key, value] : other.map_) {
    auto it = map_.find(key);
    const StyleKeys* mine = it == map_.end() ? nullptr : it->second.as_keys();
    const StyleKeys* theirs = value.as_keys();
    if (mine && theirs) {
      StyleKeys merged = *mine;
      merged.override_with(*theirs);
      it->second = StyleValue(std::move(merged));
    } else {
      // A plain value on either side is simply replaced by the value of other.
      map_[key] = value;
    }
  }
}

}  // namespace platform::ui
