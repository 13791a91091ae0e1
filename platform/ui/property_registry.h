#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/style_value.h"

namespace platform::ui {

// The style keys a kind of view understands: for each key, setters registered per class. The
// most recently registered setter whose class the view is of wins, so a subclass can take over a
// key of its base class. A setter answers false for a value it cannot use.
class PropertyRegistry {
 public:
  using Setter = std::function<bool(QObject&, const StyleValue&)>;
  using Getter = std::function<QObject*(QObject&)>;

  // The stylesheet engine's one table, as its stylesheets are one table (Stylesheet::define):
  // a kind of view adds its keys once, before its first view is styled.
  static PropertyRegistry& instance();
  template <class W>
  static void define(const std::string& key, std::function<bool(W&, const StyleValue&)> setter) {
    instance().add<W>(key, std::move(setter));
  }

  template <class W>
  void add(const std::string& key, std::function<bool(W&, const StyleValue&)> setter) {
    setters_[key].push_back(
        Entry<Setter>{[](QObject& o) { return dynamic_cast<W*>(&o) != nullptr; },
                      [setter = std::move(setter)](QObject& o, const StyleValue& v) {
                        return setter(dynamic_cast<W&>(o), v);
                      }});
  }

  // A key whose value is a set of keys is applied to the object this getter answers.
  template <class W>
  void add_child(const std::string& key, std::function<QObject*(W&)> getter) {
    getters_[key].push_back(Entry<Getter>{
        [](QObject& o) { return dynamic_cast<W*>(&o) != nullptr; },
        [getter = std::move(getter)](QObject& o) { return getter(dynamic_cast<W&>(o)); }});
  }

  const Setter* setter(QObject& target, const std::string& key) const;
  const Getter* getter(QObject& target, const std::string& key) const;

 private:
  template <class F>
  struct Entry {
    std::function<bool(QObject&)> matches;
    F function;
  };
  template <class F>
  static const F* find(const std::map<std::string, std::vector<Entry<F>>>& table, QObject& target,
                       const std::string& key);

  PropertyRegistry();

  std::map<std::string, std::vector<Entry<Setter>>> setters_;
  std::map<std::string, std::vector<Entry<Getter>>> getters_;
};

}  // namespace platform::ui
