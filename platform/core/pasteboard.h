#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::core {

// The general pasteboard (the clipboard). The desktop build installs the Qt clipboard; tests
// install an in-memory one. Used on the main thread only.
class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual void clear_contents() = 0;
  virtual bool set_string(const std::string& text) = 0;
  virtual std::vector<std::string> items() const = 0;

  static Pasteboard& general();
  static void set_general(std::shared_ptr<Pasteboard> pasteboard);
};

// Keeps the items in memory: the pasteboard of tests and of builds without a display.
class MemoryPasteboard final : public Pasteboard {
 public:
  void clear_contents() override { items_.clear(); }
  bool set_string(const std::string& text) override {
    items_.push_back(text);
    return true;
  }
  std::vector<std::string> items() const override { return items_; }

 private:
  std::vector<std::string> items_;
};

}  // namespace platform::core
