/*
 * Applies a set of style keys to a QObject. The geometry keys are handled directly through
 * ViewGeometry on widgets. The other keys go through PropertyRegistry: a setter for plain values,
 * or a getter whose child object receives a nested set of keys recursively under a dotted context.
 * Every key that cannot be applied is logged and skipped; none stops the rest.
 */
#include "platform/ui/style_applier.h"

#include <QWidget>

#include <cctype>

#include "platform/core/log.h"
#include "platform/ui/class_name.h"
#include "platform/ui/frame_rule.h"
#include "platform/ui/property_registry.h"
#include "platform/ui/view_geometry.h"

namespace platform::ui {

namespace {

void warn(const std::string& context, const std::string& text) {
  core::system_log("Style " + context + ": " + text);
}

std::string class_name(QObject& target) {
  return class_name_of(target);
}

// A number is used as it is. A text is evaluated by FrameRule against the parent's bounds width or
// height. Without a parent widget the base is nullopt.
std::optional<double> dimension(QWidget& view, const StyleValue& value, bool width) {
  if (auto number = value.as_number()) return number;
  auto text = value.as_text();
  if (!text) return std::nullopt;
  std::optional<double> base;
  if (QWidget* parent = view.parentWidget()) {
    Size size = ViewGeometry::bounds_size(parent);
    base = width ? size.width : size.height;
  }
  return FrameRule::calculate(FrameComponent(*text), base);
}

// `size`, `sizeToFit`, `width` and `height`: the size of the frame, its origin kept.
bool apply_size_key(QWidget& view, const std::string& key, const StyleValue& value) {
  // The current frame is read first, so its origin, and for width or height the other extent, stay
  // as they are.
  Rect frame = ViewGeometry::frame(&view);
  if (key == "size") {
    auto size = value.as_size();
    if (!size) return false;
    frame.width = size->width;
    frame.height = size->height;
  } else if (key == "sizeToFit") {
    auto fit = value.as_bool();
    if (!fit) return false;
    // sizeToFit false, or a sizeHint that is not valid, succeeds without changing anything.
    if (!*fit) return true;
    QSize hint = view.sizeHint();
    if (!hint.isValid()) return true;
    frame.width = hint.width();
    frame.height = hint.height();
  } else {
    // Only "width" uses the parent's width; "height" uses the parent's height.
    auto length = dimension(view, value, key == "width");
    if (!length) return false;
    (key == "width" ? frame.width : frame.height) = *length;
  }
  ViewGeometry::set_frame(&view, frame);
  return true;
}

void apply_one(QObject& target, const std::string& key, const StyleValue& value,
               const std::string& context) {
  // Stylesheet::collect has already resolved the styles that extends names.
  if (key == "extends") return;  // read while collecting
  // Null for targets that are not widgets, so the geometry keys then warn.
  auto* view = dynamic_cast<QWidget*>(&target);
  if (key == "frame") {
    auto frame = value.as_frame();
    if (!view || !frame) {
      warn(context, "frame " + value.describe() + " cannot be used");
      return;
    }
    std::string error;
    if (!ViewGeometry::set_frame(view, *frame, &error)) warn(context, error);
    return;
  }
  if (key == "size" || key == "sizeToFit" || key == "width" || key == "height") {
    if (!view || !apply_size_key(*view, key, value)) {
      warn(context, key + " " + value.describe() + " cannot be used");
    }
    return;
  }
  PropertyRegistry& registry = PropertyRegistry::instance();
  std::string property = StyleApplier::property_name(key);
  // A nested set of keys goes to the child object. For example, key "cell" in context "properties"
  // recurses with context "properties.cell".
  if (const StyleKeys* nested = value.as_keys()) {
    const PropertyRegistry::Getter* getter = registry.getter(target, property);
    QObject* child = getter ? (*getter)(target) : nullptr;
    if (!child) {
      warn(context, "no object answers " + key + " on " + class_name(target));
      return;
    }
    StyleApplier::apply(*child, *nested, context + "." + key);
    return;
  }
  const PropertyRegistry::Setter* setter = registry.setter(target, property);
  if (!setter) {
    warn(context, "unknown key " + key + " for " + class_name(target));
    return;
  }
  // A setter returns false when it rejects the value.
  if (!(*setter)(target, value)) {
    warn(context, "bad value " + value.describe() + " for " + key);
  }
}

}  // namespace

std::string StyleApplier::property_name(const std::string& key) {
  // The fourth character must be uppercase: "setX" gives "x", while "set" and "settings" stay as
  // they are.
  if (key.size() > 3 && key.compare(0, 3, "set") == 0 &&
      std::isupper(static_cast<unsigned char>(key[3]))) {
    std::string name = key.substr(3);
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return name;
  }
  return key;
}

void StyleApplier::apply(QObject& target, const StyleKeys& keys, const std::string& context) {
  // These are applied first and in this order, so the size keys work on the frame that was already
  // set.
  static const char* const first[] = {"frame", "size", "sizeToFit", "width", "height"};
  for (const char* key : first) {
    if (const StyleValue* value = keys.find(key)) apply_one(target, key, *value, context);
  }
  // std::map visits the other keys in sorted key order, skipping the five already applied.
  for (const auto& [key, value] : keys.map()) {
    bool done = false;
    for (const char* f : first)
      done = done || key == f;
    if (!done) apply_one(target, key, value, context);
  }
  // After all keys, a widget target has its geometry and painting refreshed once.
  if (auto* view = dynamic_cast<QWidget*>(&target)) {
    view->updateGeometry();
    view->update();
  }
}

}  // namespace platform::ui
