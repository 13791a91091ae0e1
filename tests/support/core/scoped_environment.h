#pragma once

#include <optional>
#include <string>

namespace quorbly::test_support {

// Sets (or, given no value, removes) an environment variable for the life of a scope and puts
// back what was there before at its end.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, std::optional<std::string> value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value);

  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace quorbly::test_support
