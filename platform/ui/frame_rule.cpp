/*
 * Resolves a style frame's four components into a rectangle. Numbers pass through unchanged. Texts
 * are either whole numbers or percent expressions, where the part before '%' is a percentage of
 * the superview's width or height and the part after it an offset. resolve calls calculate for
 * each component, and calculate uses leading_number for both halves of a percent expression and
 * whole_number for plain text.
 */
#include "platform/ui/frame_rule.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace platform::ui {

namespace {

bool is_blank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string without_blanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!is_blank(c)) out += c;
  }
  return out;
}

// The whole text (blanks around it allowed) as a number.
std::optional<double> whole_number(std::string_view text) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // from_chars accepts no leading '+', so it is dropped here; any character left unread makes the
  // text not a number.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string FrameComponent::describe() const {
  if (is_number()) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number());
    // The shortest text that reads back to the same double; "?" appears only if the buffer is too
    // small.
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
  }
  return "\"" + text() + "\"";
}

double FrameRule::leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i]))
    ++i;
  std::size_t start = i;
  // Only a sign and digits with an optional fraction are read, and anything after them is ignored,
  // so "12px" reads as 12.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
    ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
      ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  // An exponent counts only when digits follow it.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
        ++j;
      i = j;
    }
  }
  // strtod reads exactly the checked prefix, so "1e" gives 1.
  std::string number(text.substr(start, i - start));
  return std::strtod(number.c_str(), nullptr);
}

std::optional<double> FrameRule::calculate(const FrameComponent& component,
                                           std::optional<double> base) {
  if (component.is_number()) return component.number();
  const std::string& text = component.text();
  std::size_t p = text.find('%');
  // Text without '%' must be wholly a number: "9" gives 9, while "9px" gives nothing.
  if (p == std::string::npos) return whole_number(text);
  if (!base) return std::nullopt;
  double percent = leading_number(std::string_view(text).substr(0, p)) / 100.0;
  // Blanks are removed after the '%' so that a sign set apart from its digits still counts: "50% -
  // 20" against a base of 300 gives 150 - 20 = 130.
  double offset = leading_number(without_blanks(std::string_view(text).substr(p + 1)));
  return *base * percent + offset;
}

FrameRule::Result FrameRule::resolve(const Frame& frame, std::optional<Size> superview) {
  std::optional<double> width_base;
  std::optional<double> height_base;
  if (superview) {
    width_base = superview->width;
    height_base = superview->height;
  }
  struct Part {
    const FrameComponent& component;
    std::optional<double> base;
  };
  const Part parts[] = {{frame.x, width_base},
                        {frame.y, height_base},
                        {frame.width, width_base},
                        {frame.height, height_base}};
  double values[4];
  for (int i = 0; i < 4; ++i) {
    std::optional<double> value = calculate(parts[i].component, parts[i].base);
    // The first component that fails ends the call; the error tells a percent without a superview
    // apart from text that is not a number.
    if (!value) {
      const FrameComponent& c = parts[i].component;
      bool percent = !c.is_number() && c.text().find('%') != std::string::npos;
      return Result{std::nullopt,
                    percent ? "percent frame component " + c.describe() + " needs a superview"
                            : "frame component " + c.describe() +
                                  " is neither a number nor a percent expression"};
    }
    values[i] = *value;
  }
  return Result{Rect{values[0], values[1], values[2], values[3]}, {}};
}

}  // namespace platform::ui
