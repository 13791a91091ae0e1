/*
 * Keeps per-key lists of setters and child getters, each paired with a class test, and answers the
 * last registered entry whose test the target passes.
 */
#include "platform/ui/property_registry.h"

#include "platform/ui/standard_properties.h"

namespace platform::ui {

PropertyRegistry& PropertyRegistry::instance() {
  static PropertyRegistry* registry = new PropertyRegistry;  // lives for the whole run
  return *registry;
}

PropertyRegistry::PropertyRegistry() {
  // The standard keys go in first, so a later add for the same key wins over them for views of its
  // class.
  StandardProperties::register_all(*this);
}

template <class F>
const F* PropertyRegistry::find(const std::map<std::string, std::vector<Entry<F>>>& table,
                                QObject& target, const std::string& key) {
  auto it = table.find(key);
  if (it == table.end()) return nullptr;
  // Searched back to front, so of the entries a view passes, the one added last answers; an
  // unknown key or no match gives null.
  for (auto entry = it->second.rbegin(); entry != it->second.rend(); ++entry) {
    if (entry->matches(target)) return &entry->function;
  }
  return nullptr;
}

const PropertyRegistry::Setter* PropertyRegistry::setter(QObject& target,
                                                         const std::string& key) const {
  return find(setters_, target, key);
}

const PropertyRegistry::Getter* PropertyRegistry::getter(QObject& target,
                                                         const std::string& key) const {
  return find(getters_, target, key);
}

}  // namespace platform::ui
