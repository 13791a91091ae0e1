/*
 * Turns a type_info into a readable class name: it demangles through the C++ ABI and keeps what
 * follows the last "::" outside template brackets.
 */
#include "platform/ui/class_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace platform::ui {

std::string class_name(const std::type_info& type) {
  int status = 0;
  // The demangler allocates with malloc, so std::free releases the buffer; if demangling fails,
  // the raw name is used.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Keep the last name of a qualified one ("platform::ui::TextField" -> "TextField").
  std::size_t depth = 0;
  std::size_t cut = std::string::npos;
  // Depth counts open angle brackets so that "::" inside template arguments is skipped:
  // "ns::Box<ns::Item>" gives "Box<ns::Item>".
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>' && depth > 0) --depth;
    if (depth == 0 && name[i] == ':' && name[i + 1] == ':') cut = i + 2;
  }
  return cut == std::string::npos ? name : name.substr(cut);
}

}  // namespace platform::ui
