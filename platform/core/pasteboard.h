#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::core {

// The general pasteboard (the clipboard). The desktop build installs the Qt clipboard; tests
// install their own. Until one is installed, every write fails and is logged. Used on the main
// thread only.
class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual void clear_contents() = 0;
  virtual bool set_string(const std::string& text) = 0;
  virtual std::vector<std::string> items() const = 0;

  static Pasteboard& general();
  static void set_general(std::shared_ptr<Pasteboard> pasteboard);
};

}  // namespace platform::core
