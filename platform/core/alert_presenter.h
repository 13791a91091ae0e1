#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform::core {

enum class AlertStyle { informational, warning, critical };

// A modal question or notice: its first button is the default one (Return); with no buttons the
// alert has a single "OK".
struct Alert {
  std::string message;
  std::string informative_text;
  AlertStyle style = AlertStyle::warning;
  std::vector<std::string> buttons;
  // False for an alert that arrives by itself rather than in answer to what the user did: it
  // waits beside the window in use without taking the keyboard from it, until answered.
  bool takes_keyboard = true;
};

// Shows modal alerts. The desktop build installs a Qt presenter; tests install a recording fake.
// Called on the main thread; returns once the alert was dismissed. Default-mode timers of the main
// loop are held back while an alert is up.
class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;

  // Returns the index of the button pressed (0 for the first, or for the single "OK").
  virtual std::size_t run_modal(const Alert& alert) = 0;

  // A notice with one "OK" button.
  void show_alert(const std::string& message, const std::string& informative_text) {
    run_modal(Alert{message, informative_text, AlertStyle::warning, {}});
  }

  static AlertPresenter& shared();
  static void set_shared(std::shared_ptr<AlertPresenter> presenter);
};

}  // namespace platform::core
