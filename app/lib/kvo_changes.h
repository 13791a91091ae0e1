#pragma once

#include <utility>

#include "platform/core/observable.h"

namespace quorbly {

// Lets a model announce changes of a property to key-value observers: observers get the value
// before and after the change, on the thread that makes it.
class KVOChanges {
 protected:
  // Runs `change` (which edits the property's value in place) between the will-change and the
  // did-change notices of the property.
  template <class T, class Change>
  void kvo_changes(platform::core::Observable<T>& property, Change&& change) {
    property.change(std::forward<Change>(change));
  }

  // Sets the property's value within kvo_changes.
  template <class T, class V>
  void kvo_set(platform::core::Observable<T>& property, V&& value) {
    kvo_changes(property, [&value](T& current) { current = std::forward<V>(value); });
  }
};

}  // namespace quorbly
