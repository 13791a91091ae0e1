/*
 * Holds the text form of JSON values and the loop through which every record takes its attributes.
 */
#include "app/models/record.h"

#include <nlohmann/json.hpp>

namespace quorbly {

std::string text_form(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return {};
    case nlohmann::json::value_t::string:
      return value.get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean:
      // Numbers and containers fall through to dump(), so 3 gives "3".
      return value.get<bool>() ? "true" : "false";
    default:
      return value.dump();
  }
}

std::vector<std::string> Record::assign(const Attributes& attributes) {
  std::vector<std::string> unknown;
  if (!attributes.is_object()) return unknown;
  // nlohmann::json keeps object keys sorted, so writers run in name order: "id" before "width".
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    if (!write_attribute(it.key(), it.value())) unknown.push_back(it.key());
  }
  return unknown;
}

}  // namespace quorbly
