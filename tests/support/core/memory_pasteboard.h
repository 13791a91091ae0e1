#pragma once

#include <string>
#include <vector>

#include "platform/core/pasteboard.h"

namespace platform::core {

// Keeps the items in memory: the pasteboard of tests.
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
