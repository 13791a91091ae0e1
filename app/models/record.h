#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quorbly {

// A map from attribute names to values, as the web service's JSON replies carry them. The null
// value stands for "no value".
using Attributes = nlohmann::json;

// The ordinary text form of a value: nothing for no value, "true" and "false", numbers in decimal
// digits, texts as they are (lists and maps in their JSON form).
std::string text_form(const nlohmann::json& value);

// The one rule by which records are built: each entry of a map of named attributes, in the map's
// own order, goes unchanged to the writer of the attribute it names, exactly as a later assignment
// would. Attributes the map does not name keep their defaults.
class Record {
 public:
  virtual ~Record() = default;

  // Applies the rule. Keys that name no attribute have no writer: they are skipped and returned,
  // so that callers building a record from outside data can tell. A map that is not a JSON object
  // names nothing.
  std::vector<std::string> assign(const Attributes& attributes);

 protected:
  Record() = default;
  Record(const Record&) = default;
  Record& operator=(const Record&) = default;

  // Calls the writer of the named attribute; false when the record has no such attribute.
  virtual bool write_attribute(std::string_view name, const nlohmann::json& value) = 0;
};

}  // namespace quorbly
