// Default (display-less) services and the registry the desktop build installs its own into.
#include "platform/core/alert_presenter.h"
#include "platform/core/log.h"
#include "platform/core/process_activity.h"
#include "platform/core/service_slot.h"

namespace platform::core {

namespace {

// Without a display an alert can only be logged.
class LoggingAlertPresenter final : public AlertPresenter {
 public:
  // Returns 0, the first button, as if the default or the single OK were pressed.
  std::size_t run_modal(const Alert& alert) override {
    system_log(alert.message + " " + alert.informative_text);
    return 0;
  }
};

class NoActivity final : public ProcessActivity {
 public:
  // There is nothing to end, since no activity was started.
  void end() override {}
};

class NoActivities final : public ProcessActivities {
 public:
  // Each call gives a fresh object whose end() does nothing, so callers can end whatever they
  // began.
  std::shared_ptr<ProcessActivity> begin_activity(const std::string&) override {
    return std::make_shared<NoActivity>();
  }
};

// Holds the logging presenter made by the lambda; shared() and set_shared() below reach the
// presenter only through this slot.
ServiceSlot<AlertPresenter> alert_presenter([] {
  return std::make_shared<LoggingAlertPresenter>();
});
ServiceSlot<ProcessActivities> process_activities([] { return std::make_shared<NoActivities>(); });

}  // namespace

AlertPresenter& AlertPresenter::shared() {
  return alert_presenter.get();
}

void AlertPresenter::set_shared(std::shared_ptr<AlertPresenter> presenter) {
  alert_presenter.set(std::move(presenter));
}

ProcessActivities& ProcessActivities::shared() {
  return process_activities.get();
}

void ProcessActivities::set_shared(std::shared_ptr<ProcessActivities> activities) {
  process_activities.set(std::move(activities));
}

}  // namespace platform::core
