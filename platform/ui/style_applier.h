#pragma once

#include <QObject>

#include <string>

#include "platform/ui/style_value.h"

namespace platform::ui {

// Applies a set of style keys to a view: `frame` first, then `size`, `sizeToFit`, `width` and
// `height`, then the other keys. A key "setFoo" is the property "foo". A key whose value is a
// set of keys goes to the object the view's getter of that name answers. Unknown keys and
// values a property cannot take are logged and skipped.
class StyleApplier {
 public:
  // `context` names where the keys come from, for the log ("sheet#style" or "properties").
  static void apply(QObject& target, const StyleKeys& keys, const std::string& context);

  // "setAlignment" -> "alignment"; other keys unchanged.
  static std::string property_name(const std::string& key);
};

}  // namespace platform::ui
