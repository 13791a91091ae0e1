#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/style_value.h"

namespace platform::ui {

// A named set of styles, with the names of the sheets it imports. Sheets are registered by name
// with a body that defines them; the body runs once, when the sheet is first asked for, so it may
// read constants defined anywhere in the program.
class Stylesheet {
 public:
  using Body = std::function<void(Stylesheet&)>;

  // Registers (or replaces) the sheet `name`. The body is not run here.
  static void define(const std::string& name, Body body);
  // The sheet, its body run on the first call; nullptr when no sheet has that name.
  static const Stylesheet* named(const std::string& name);
  static bool is_defined(const std::string& name);
  static bool is_evaluated(const std::string& name);

  // The keys of the style `style_name` as a view styled from the sheet `sheet_name` gets them:
  // the sheet's own keys first, then those of the sheets it imports (the last import first),
  // then those of the styles its `extends` names; the first value found for a key wins and nested
  // sets of keys are merged key by key. Each style is collected once; cycles end.
  static StyleKeys collect(const std::string& sheet_name, const std::string& style_name);

  // Within a body.
  void import(const std::string& sheet_name);
  // Adds a style; the same name given twice merges the two sets of keys, the later value winning.
  void style(const std::string& style_name, StyleKeys keys);

  const std::string& name() const { return name_; }
  const std::vector<std::string>& imports() const { return imports_; }
  const StyleKeys* own_style(const std::string& style_name) const;

  explicit Stylesheet(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
  std::vector<std::string> imports_;
  std::map<std::string, StyleKeys> styles_;
};

}  // namespace platform::ui
