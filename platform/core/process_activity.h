#pragma once

#include <memory>
#include <string>

namespace platform::core {

// Keeps the display and the system awake while held (a recording runs). Best effort: a desktop
// that refuses is logged by the implementation, never reported as a failure to the caller.
class ProcessActivity {
 public:
  virtual ~ProcessActivity() = default;
  virtual void end() = 0;  // ending twice has no effect
};

class ProcessActivities {
 public:
  virtual ~ProcessActivities() = default;
  virtual std::shared_ptr<ProcessActivity> begin_activity(const std::string& reason) = 0;

  static ProcessActivities& shared();
  static void set_shared(std::shared_ptr<ProcessActivities> activities);
};

}  // namespace platform::core
