#pragma once

#include <memory>
#include <string>

namespace platform::core {

// Shows modal alerts with one default button. The desktop build installs a Qt presenter; tests
// install a recording fake. Called on the main thread; returns once the alert was dismissed.
class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  virtual void show_alert(const std::string& message, const std::string& informative_text) = 0;

  static AlertPresenter& shared();
  static void set_shared(std::shared_ptr<AlertPresenter> presenter);
};

}  // namespace platform::core
