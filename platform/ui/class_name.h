#pragma once

#include <string>
#include <typeinfo>

namespace platform::ui {

// The readable C++ name of an object's dynamic class, without namespaces ("TextField").
std::string class_name(const std::type_info& type);

template <class T>
std::string class_name_of(const T& object) {
  return class_name(typeid(object));
}

}  // namespace platform::ui
