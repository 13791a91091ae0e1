/*
 * Fills a PropertyRegistry with the style keys the standard views understand, each key paired with
 * a closure that takes a StyleValue and applies it to a widget of one type. The add_ helpers build
 * those closures: each converts the value to the kind its setter wants, calls the setter only when
 * the conversion succeeds, and returns whether it did. A value of the wrong kind therefore leaves
 * the widget as it was and reports false. The register_ functions group the keys by widget type,
 * and register_all runs them all against one registry. The same key name, such as minValue, can be
 * registered for several widget types.
 */
#include "platform/ui/standard_properties.h"

#include <QGraphicsOpacityEffect>

#include "platform/ui/appearance.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/level_indicator.h"
#include "platform/ui/pop_up_button.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/property_registry.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/token_field.h"
#include "platform/ui/view_geometry.h"
#include "platform/ui/view_state.h"

namespace platform::ui {

namespace {

using R = PropertyRegistry;

template <class W>
void add_bool(R& r, const std::string& key, std::function<void(W&, bool)> set) {
  // The setter is copied into the closure, so the function passed in need not outlive the
  // registration; every add_ helper below does the same.
  r.add<W>(key, [set](W& w, const StyleValue& v) {
    auto b = v.as_bool();
    // The setter runs only for a value that reads as a boolean, and the returned flag tells the
    // registry whether the value was taken.
    if (b) set(w, *b);
    return b.has_value();
  });
}

template <class W>
void add_number(R& r, const std::string& key, std::function<void(W&, double)> set) {
  r.add<W>(key, [set](W& w, const StyleValue& v) {
    auto n = v.as_number();
    if (n) set(w, *n);
    return n.has_value();
  });
}

template <class W>
void add_text(R& r, const std::string& key, std::function<void(W&, const std::string&)> set) {
  r.add<W>(key, [set](W& w, const StyleValue& v) {
    auto t = v.as_text();
    if (!t) {
      // A number is accepted where text is wanted, written out by QString::number: 2.0 becomes "2"
      // and 0.5 becomes "0.5".
      if (auto n = v.as_number()) t = QString::number(*n).toStdString();
    }
    if (t) set(w, *t);
    return t.has_value();
  });
}

template <class W, class E>
void add_enum(R& r, const std::string& key, std::function<void(W&, E)> set) {
  r.add<W>(key, [set](W& w, const StyleValue& v) {
    // The conversion is chosen by the template argument E, so this one helper serves every
    // enum-valued key below.
    auto e = v.as<E>();
    if (e) set(w, *e);
    return e.has_value();
  });
}

template <class W>
void add_color(R& r, const std::string& key, std::function<void(W&, const Color&)> set) {
  r.add<W>(key, [set](W& w, const StyleValue& v) {
    auto c = v.as_color();
    if (c) set(w, *c);
    return c.has_value();
  });
}

template <class W>
void add_font(R& r, std::function<void(W&, const QFont&)> set) {
  // Every widget type's font goes under the one key "font". The style's font description becomes a
  // QFont through Appearance::font before the setter sees it.
  r.add<W>("font", [set](W& w, const StyleValue& v) {
    auto f = v.as_font();
    if (f) set(w, Appearance::font(*f));
    return f.has_value();
  });
}

template <class W>
void add_image(R& r, const std::string& key, std::function<void(W&, const std::string&)> set) {
  r.add<W>(key, [set](W& w, const StyleValue& v) {
    auto i = v.as_image();
    if (i) set(w, i->name);
    // Only the image's name is passed on, to a setter that takes a name.
    return i.has_value();
  });
}

void register_views(R& r) {
  add_bool<QWidget>(r, "hidden", [](QWidget& w, bool hidden) {
    // The engine's own hiding is recorded in the widget's ViewState whichever way the value goes,
    // before the widget is hidden or shown.
    ViewState::ensure(&w).hidden_by_engine = hidden;
    if (hidden) {
      w.hide();
    } else if (w.parentWidget()) {
      w.show();
    }
  });
  add_bool<QWidget>(r, "enabled", [](QWidget& w, bool on) { w.setEnabled(on); });
  add_text<QWidget>(r, "toolTip", [](QWidget& w, const std::string& t) {
    w.setToolTip(QString::fromStdString(t));
  });
  add_number<QWidget>(r, "alphaValue", [](QWidget& w, double alpha) {
    // Full opacity or more removes any effect rather than installing one at 1.0. For example, 1.5
    // clears it, 0.5 halves the opacity and -0.2 is clamped to 0.
    if (alpha >= 1.0) {
      w.setGraphicsEffect(nullptr);
      return;
    }
    auto* effect = new QGraphicsOpacityEffect(&w);  // the widget takes it
    effect->setOpacity(std::max(0.0, alpha));
    // setGraphicsEffect deletes the widget's previous effect, so setting alpha again replaces the
    // old effect rather than stacking another.
    w.setGraphicsEffect(effect);
  });
  // This key is written out in full, not through a helper, because the value is an autoresizing
  // mask and no add_ helper converts one.
  r.add<QWidget>("autoresizingMask", [](QWidget& w, const StyleValue& v) {
    auto mask = v.as_autoresizing_mask();
    if (mask) ViewGeometry::set_autoresizing_mask(&w, *mask);
    return mask.has_value();
  });
  add_bool<QWidget>(r, "autoresizesSubviews",
                    [](QWidget& w, bool on) { ViewGeometry::set_autoresizes_subviews(&w, on); });
  // Focus rings are the desktop's; the key is accepted everywhere.
  add_enum<QWidget, FocusRingType>(r, "focusRingType", [](QWidget& w, FocusRingType type) {
    // Only none has an effect here, turning off Qt's focus-rect attribute; other values are
    // accepted and change nothing.
    if (type == FocusRingType::none) w.setAttribute(Qt::WA_MacShowFocusRect, false);
  });
}

void register_text_fields(R& r) {
  add_bool<TextField>(r, "bezeled", &TextField::set_bezeled);
  // bordered and bezeled both reach set_bezeled, so either key turns the same setting on or off.
  add_bool<TextField>(r, "bordered", &TextField::set_bezeled);
  add_bool<TextField>(r, "drawsBackground", &TextField::set_draws_background);
  add_bool<TextField>(r, "editable", &TextField::set_editable);
  add_bool<TextField>(r, "selectable", &TextField::set_selectable);
  add_text<TextField>(r, "stringValue", &TextField::set_string_value);
  add_text<TextField>(r, "placeholderString", &TextField::set_placeholder_string);
  add_font<TextField>(r, &TextField::set_text_font);
  add_color<TextField>(r, "textColor", &TextField::set_text_color);
  add_color<TextField>(r, "backgroundColor", &TextField::set_background_color);
  add_enum<TextField, TextAlignment>(r, "alignment", &TextField::set_alignment);
}

void register_buttons(R& r) {
  add_text<Button>(r, "title", &Button::set_title);
  add_font<Button>(r, &Button::set_text_font);
  add_image<Button>(r, "image", &Button::set_image_named);
  add_image<Button>(r, "alternateImage", &Button::set_alternate_image_named);
  add_bool<Button>(r, "bordered", &Button::set_bordered);
  add_enum<Button, BezelStyle>(r, "bezelStyle", &Button::set_bezel_style);
  add_enum<Button, ButtonType>(r, "buttonType", &Button::set_button_type);
  add_enum<Button, ImagePosition>(r, "imagePosition", &Button::set_image_position);
  add_enum<Button, ImageScaling>(r, "imageScaling", &Button::set_image_scaling);
  add_bool<Button>(r, "allowsMixedState", &Button::set_allows_mixed_state);
  add_enum<Button, FocusRingType>(r, "focusRingType", &Button::set_focus_ring_type);
  add_bool<Button>(r, "state", &Button::set_state);
  // Unlike the text field's textColor, the button's color is converted to a Qt color by
  // Appearance::color before its setter runs.
  add_color<Button>(r, "textColor",
                    [](Button& b, const Color& c) { b.set_title_color(Appearance::color(c)); });
}

void register_image_views(R& r) {
  add_image<ImageView>(r, "image", &ImageView::set_image_named);
  add_enum<ImageView, ImageScaling>(r, "imageScaling", &ImageView::set_image_scaling);
  add_enum<ImageView, ImageFrameStyle>(r, "imageFrameStyle", &ImageView::set_image_frame_style);
}

void register_indicators(R& r) {
  // Progress and level indicators use several of the same key names (minValue, maxValue,
  // doubleValue), each registration tied to its own widget type through add<W>.
  add_enum<ProgressIndicator, ProgressIndicatorStyle>(r, "style", &ProgressIndicator::set_style);
  add_enum<ProgressIndicator, ControlSize>(r, "controlSize", &ProgressIndicator::set_control_size);
  add_bool<ProgressIndicator>(r, "indeterminate", &ProgressIndicator::set_indeterminate);
  add_number<ProgressIndicator>(r, "minValue", &ProgressIndicator::set_min_value);
  add_number<ProgressIndicator>(r, "maxValue", &ProgressIndicator::set_max_value);
  add_number<ProgressIndicator>(r, "doubleValue", &ProgressIndicator::set_double_value);
  add_bool<ProgressIndicator>(r, "displayedWhenStopped", [](ProgressIndicator&, bool) {});

  add_number<LevelIndicator>(r, "minValue", &LevelIndicator::set_min_value);
  add_number<LevelIndicator>(r, "maxValue", &LevelIndicator::set_max_value);
  add_number<LevelIndicator>(r, "warningValue", &LevelIndicator::set_warning_value);
  add_number<LevelIndicator>(r, "criticalValue", &LevelIndicator::set_critical_value);
  add_number<LevelIndicator>(r, "doubleValue", &LevelIndicator::set_double_value);
  add_enum<LevelIndicator, LevelIndicatorStyle>(r, "levelIndicatorStyle",
                                                &LevelIndicator::set_level_indicator_style);
  add_enum<LevelIndicator, WritingDirection>(r, "baseWritingDirection",
                                             &LevelIndicator::set_base_writing_direction);
}

void register_lists_and_containers(R& r) {
  add_bool<PopUpButton>(r, "autoenablesItems", &PopUpButton::set_autoenables_items);
  // The converted font goes straight to QWidget::setFont.
  add_font<PopUpButton>(r, [](PopUpButton& p, const QFont& f) { p.setFont(f); });

  add_bool<ScrollView>(r, "hasVerticalScroller", &ScrollView::set_has_vertical_scroller);
  add_bool<ScrollView>(r, "hasHorizontalScroller", &ScrollView::set_has_horizontal_scroller);
  add_enum<ScrollView, BorderType>(r, "borderType", &ScrollView::set_border_type);
  add_bool<ScrollView>(r, "drawsBackground", &ScrollView::set_draws_background);
  // This is registered with add_child, not add: the closure yields the scroll view's document view
  // as an object, not a value to apply.
  r.add_child<ScrollView>("documentView",
                          [](ScrollView& s) -> QObject* { return s.document_view(); });

  add_font<TextView>(r, &TextView::set_text_font);
  add_bool<TextView>(r, "fieldEditor", &TextView::set_field_editor);
  add_bool<TextView>(r, "richText", &TextView::set_rich_text);
  add_bool<TextView>(r, "editable", &TextView::set_editable);
  add_text<TextView>(r, "string", &TextView::set_string);
  add_color<TextView>(r, "textColor", &TextView::set_text_color);

  add_number<TableView>(r, "rowHeight", &TableView::set_row_height);
  // This key is written out in full because the value is a size, which no add_ helper converts.
  r.add<TableView>("intercellSpacing", [](TableView& t, const StyleValue& v) {
    auto s = v.as_size();
    if (s) t.set_intercell_spacing(*s);
    return s.has_value();
  });
  add_enum<TableView, TableGridStyle>(r, "gridStyleMask", &TableView::set_grid_style_mask);
  add_enum<TableView, SelectionHighlightStyle>(r, "selectionHighlightStyle",
                                               &TableView::set_selection_highlight_style);

  add_font<TokenField>(r, &TokenField::set_text_font);
  add_text<TokenField>(r, "placeholderString", &TokenField::set_placeholder_string);
}

}  // namespace

// Runs each group against the one registry, with the keys for every QWidget first.
void StandardProperties::register_all(PropertyRegistry& registry) {
  register_views(registry);
  register_text_fields(registry);
  register_buttons(registry);
  register_image_views(registry);
  register_indicators(registry);
  register_lists_and_containers(registry);
}

}  // namespace platform::ui
