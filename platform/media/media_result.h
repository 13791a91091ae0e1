#pragma once

#include <optional>
#include <string>
#include <utility>

namespace platform::media {

// Success, or a failure with its text: how errors leave the media layer.
struct Status {
  bool ok = true;
  std::string error;

  static Status success() { return {}; }
  static Status failure(std::string text) { return {false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};

// A value, or a failure with its text.
template <class T>
struct Result {
  std::optional<T> value;
  std::string error;

  static Result success(T v) { return {std::move(v), {}}; }
  static Result failure(std::string text) { return {std::nullopt, std::move(text)}; }
  bool ok() const { return value.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& operator*() const { return *value; }
  T& operator*() { return *value; }
  const T* operator->() const { return &*value; }
  T* operator->() { return &*value; }
};

}  // namespace platform::media
