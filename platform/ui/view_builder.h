#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <string>

#include "platform/ui/style_value.h"

namespace platform::ui {

// Something that has a stylesheet of its own for the views it builds (a screen controller).
class StylesheetHolder {
 public:
  virtual ~StylesheetHolder() = default;
  virtual std::string stylesheet_name() const = 0;
};

// Builds view trees from style names. Inside a build, `subview` adds a view to the current
// parent, gives it its style name and properties at once and runs its block with it as the
// current parent; styles are applied when the build ends, to the whole tree in order (parent
// before children, depth first), so a style's value wins over a property of the same key.
// Main thread only.
class ViewBuilder {
 public:
  // Builds `root` for `builder` (whose sheet the views use): the root gets `root_style`, the
  // block runs with the root as the current parent, then the tree is styled.
  static void build(QWidget* root, QObject* builder, const std::string& root_style,
                    const std::function<void()>& block);

  // Adds a view made with its plain constructor.
  template <class V>
  static V* subview(const std::string& style_name, const StyleKeys& properties = {},
                    const std::function<void(V&)>& block = {}) {
    auto* view = new V();  // owned by its parent once added
    start_at_zero(view);
    add(view, style_name, properties, [&block, view](QWidget&) {
      if (block) block(*view);
    });
    return view;
  }
  template <class V>
  static V* subview(const std::string& style_name, const std::function<void(V&)>& block) {
    return subview<V>(style_name, StyleKeys{}, block);
  }

  // Adds a view that is passed as it is.
  static QWidget* add(QWidget* view, const std::string& style_name,
                      const StyleKeys& properties = {},
                      const std::function<void(QWidget&)>& block = {});

  // For a view that builds its own subviews in its constructor: while the scope lives, the view
  // is the current parent and the builder of what is added.
  class Scope {
   public:
    explicit Scope(QWidget* view);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  // A view made with its plain constructor starts with the zero rectangle (unless its
  // constructor gave it a frame), so percents of it mean nothing until it is styled.
  static void start_at_zero(QWidget* view);

  // Whether styling is suspended because a build is under way.
  static bool building();
  // The current parent, or nullptr outside builds and scopes.
  static QWidget* current_parent();

  // Styles the view and everything below it, parent before children.
  static void style_tree(QWidget* root);
  // Styles one view from the sheet it uses.
  static void apply_style(QWidget* view);
  // The sheet a view (or a builder) uses: its own, else its builder's, else its parent's.
  static std::string stylesheet_for(const QObject* object);

  static void set_style_name(QWidget* view, const std::string& style_name);
  static std::string style_name(const QWidget* view);
  // Sets a sheet on the view itself; it and what it builds use it.
  static void set_stylesheet(QWidget* view, const std::string& sheet_name);
};

}  // namespace platform::ui
