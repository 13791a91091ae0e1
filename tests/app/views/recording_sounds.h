#pragma once

#include <string>
#include <vector>

#include "platform/ui/system_sounds.h"

namespace quorbly::test_support {

// Stands in for the desktop's sounds: keeps the name of each sound played.
struct RecordingSounds final : platform::ui::SystemSounds {
  std::vector<std::string> played;
  void play(const std::string& name) override { played.push_back(name); }
};

}  // namespace quorbly::test_support
