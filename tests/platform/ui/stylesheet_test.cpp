/*
 * Checks how Stylesheet resolves a style's keys across named sheets. Collect takes a sheet's own
 * keys first, then its imports (the later import over the earlier), then the styles it extends. It
 * merges nested key sets key by key and stops on cycles in imports and extends. A sheet is
 * registered by define with a body that runs once, on first use, so it reads values as they are at
 * that time; StyleValue conversions and Color::hsb are checked as well.
 */
#include <gtest/gtest.h>

#include "platform/ui/style_constants.h"
#include "platform/ui/stylesheet.h"

namespace platform::ui {
namespace {

// -1 stands for a missing key or one that is not a number, so the equality checks fail on either.
double number(const StyleKeys& keys, const std::string& key) {
  const StyleValue* value = keys.find(key);
  return value && value->as_number() ? *value->as_number() : -1.0;
}

TEST(Stylesheet, OwnKeysBeatImportsWhichBeatExtends) {
  Stylesheet::define("t_base_a", [](Stylesheet& s) {
    s.style("x", {{"a", 1}, {"b", 1}, {"e", 1}});
    s.style("label", {{"l", 1}});
  });
  Stylesheet::define("t_base_b", [](Stylesheet& s) {
    s.style("x", {{"a", 2}, {"c", 2}, {"e", 2}});
  });
  Stylesheet::define("t_screen", [](Stylesheet& s) {
    s.import("t_base_a");
    s.import("t_base_b");
    s.style("x", {{"a", 3}, {"extends", "y"}});
    s.style("y", {{"d", 4}, {"b", 4}, {"extends", "label"}});
  });
  StyleKeys keys = Stylesheet::collect("t_screen", "x");
  EXPECT_EQ(number(keys, "a"), 3);  // the sheet's own style
  EXPECT_EQ(number(keys, "e"), 2);  // the last import before the first
  EXPECT_EQ(number(keys, "c"), 2);
  EXPECT_EQ(number(keys, "b"), 1);  // an import before an extended style
  EXPECT_EQ(number(keys, "d"), 4);  // the extended style
  EXPECT_EQ(number(keys, "l"), 1);  // extended in turn, found in an import
}

TEST(Stylesheet, ExtendsAListInOrder) {
  Stylesheet::define("t_list", [](Stylesheet& s) {
    // Extended names are tried in order, so q's k=1 beats r's k=2, while m is found only in r.
    s.style("p", {{"extends", Names{"q", "r"}}});
    s.style("q", {{"k", 1}});
    s.style("r", {{"k", 2}, {"m", 2}});
  });
  StyleKeys keys = Stylesheet::collect("t_list", "p");
  EXPECT_EQ(number(keys, "k"), 1);
  EXPECT_EQ(number(keys, "m"), 2);
}

TEST(Stylesheet, NestedKeySetsMergeKeyByKey) {
  Stylesheet::define("t_nested_base", [](Stylesheet& s) {
    s.style("v", {{"layer", StyleKeys{{"k1", 9}, {"k2", 2}}}});
  });
  Stylesheet::define("t_nested", [](Stylesheet& s) {
    s.import("t_nested_base");
    // Only k1 here; the import's k2 survives because the layer merges key by key rather than being
    // replaced whole.
    s.style("v", {{"layer", StyleKeys{{"k1", 1}}}});
  });
  StyleKeys keys = Stylesheet::collect("t_nested", "v");
  const StyleKeys* layer = keys.find("layer")->as_keys();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(number(*layer, "k1"), 1);
  EXPECT_EQ(number(*layer, "k2"), 2);
}

TEST(Stylesheet, SameStyleTwiceMergesWithTheLaterValueWinning) {
  Stylesheet::define("t_twice", [](Stylesheet& s) {
    s.style("v", {{"a", 1}, {"b", 1}});
    s.style("v", {{"b", 2}, {"c", 2}});
    s.style("empty", {});
  });
  StyleKeys keys = Stylesheet::collect("t_twice", "v");
  EXPECT_EQ(number(keys, "a"), 1);
  EXPECT_EQ(number(keys, "b"), 2);
  EXPECT_EQ(number(keys, "c"), 2);
  // A style with no keys, a style never defined and a sheet never defined all collect as empty.
  EXPECT_TRUE(Stylesheet::collect("t_twice", "empty").empty());
  EXPECT_TRUE(Stylesheet::collect("t_twice", "nowhere").empty());
  EXPECT_TRUE(Stylesheet::collect("t_no_such_sheet", "v").empty());
}

TEST(Stylesheet, ImportCyclesEnd) {
  Stylesheet::define("t_cycle_1", [](Stylesheet& s) {
    s.import("t_cycle_2");
    s.style("v", {{"one", 1}});
  });
  Stylesheet::define("t_cycle_2", [](Stylesheet& s) {
    s.import("t_cycle_1");
    s.import("t_cycle_2");  // itself too
    s.style("v", {{"two", 2}, {"one", 2}});
  });
  // t_cycle_1 reaches t_cycle_2, which imports t_cycle_1 back and itself; collect still ends, with
  // t_cycle_1's own one=1 over the import's 2.
  StyleKeys keys = Stylesheet::collect("t_cycle_1", "v");
  EXPECT_EQ(number(keys, "one"), 1);
  EXPECT_EQ(number(keys, "two"), 2);
}

TEST(Stylesheet, ExtendsCyclesEnd) {
  Stylesheet::define("t_extends_cycle", [](Stylesheet& s) {
    s.style("a", {{"extends", "b"}, {"ka", 1}});
    s.style("b", {{"extends", "a"}, {"kb", 2}});
    s.style("self", {{"extends", "self"}, {"ks", 3}});
  });
  // a and b extend each other; collect still ends, and a gets the keys of both.
  StyleKeys keys = Stylesheet::collect("t_extends_cycle", "a");
  EXPECT_EQ(number(keys, "ka"), 1);
  EXPECT_EQ(number(keys, "kb"), 2);
  EXPECT_EQ(number(Stylesheet::collect("t_extends_cycle", "self"), "ks"), 3);
}

TEST(Stylesheet, BodyRunsOnceAtFirstUse) {
  // Static so the capture-less body can read them whenever it runs; runs is reset because statics
  // keep their value from one run of the test to the next.
  static int runs = 0;
  static double width = 0.0;
  runs = 0;
  Stylesheet::define("t_lazy", [](Stylesheet& s) {
    ++runs;
    s.style("root", {{"w", width}});  // reads a value set after registration
  });
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(Stylesheet::is_defined("t_lazy"));
  EXPECT_FALSE(Stylesheet::is_evaluated("t_lazy"));
  // Set after define but before the first collect; 330 coming back shows the body runs at collect,
  // not at define.
  width = 330.0;
  EXPECT_EQ(number(Stylesheet::collect("t_lazy", "root"), "w"), 330.0);
  EXPECT_EQ(runs, 1);
  // Neither named nor a second collect runs the body again.
  Stylesheet::named("t_lazy");
  Stylesheet::collect("t_lazy", "root");
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(Stylesheet::is_evaluated("t_lazy"));
}

TEST(Stylesheet, ImportedSheetsAreEvaluatedOnlyWhenCollected) {
  static int runs = 0;
  Stylesheet::define("t_lazy_import", [](Stylesheet& s) {
    ++runs;
    s.style("v", {{"k", 1}});
  });
  Stylesheet::define("t_lazy_user", [](Stylesheet& s) { s.import("t_lazy_import"); });
  // Getting the user sheet by name doesn't evaluate what it imports; only the collect below does.
  Stylesheet::named("t_lazy_user");
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(number(Stylesheet::collect("t_lazy_user", "v"), "k"), 1);
  EXPECT_EQ(runs, 1);
}

TEST(StyleValue, ReadsTheKindsOfValuesTheSheetsUse) {
  // Conversions give no value where the kind doesn't fit: a string naming no mask, an alignment
  // read as a bezel style, a percent read as a number, "no" read as a bool.
  EXPECT_EQ(StyleValue("fill_top").as_autoresizing_mask(), autoresizing::fill_top);
  EXPECT_EQ(StyleValue(autoresizing::fill).as_autoresizing_mask(), autoresizing::fill);
  EXPECT_FALSE(StyleValue("sideways").as_autoresizing_mask());
  EXPECT_EQ(StyleValue(TextAlignment::center).as<TextAlignment>(), TextAlignment::center);
  EXPECT_FALSE(StyleValue(TextAlignment::center).as<BezelStyle>());
  EXPECT_EQ(StyleValue("9").as_number(), 9.0);
  EXPECT_FALSE(StyleValue("50%").as_number());
  EXPECT_EQ(StyleValue(false).as_bool(), false);
  EXPECT_FALSE(StyleValue("no").as_bool());
  EXPECT_EQ(StyleValue("label").as_names(), Names{"label"});
}

TEST(Color, HueSaturationBrightness) {
  // Saturation 0 gives a grey equal to the brightness; hues 1/3 and 2/3 give green and blue, and
  // hue 1 wraps round to 0, red.
  EXPECT_EQ(Color::hsb(0.0, 0.0, 0.34), Color::rgb(0.34, 0.34, 0.34));
  Color red = Color::hsb(0.0, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(red.red, 1.0);
  EXPECT_DOUBLE_EQ(red.green, 0.0);
  Color green = Color::hsb(1.0 / 3.0, 1.0, 1.0, 0.5);
  EXPECT_NEAR(green.green, 1.0, 1e-9);
  EXPECT_NEAR(green.red, 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(green.alpha, 0.5);
  Color blue = Color::hsb(2.0 / 3.0, 1.0, 0.5);
  EXPECT_NEAR(blue.blue, 0.5, 1e-9);
  EXPECT_EQ(Color::hsb(1.0, 1.0, 1.0), Color::hsb(0.0, 1.0, 1.0));
}

}  // namespace
}  // namespace platform::ui
