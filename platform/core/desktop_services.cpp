// Default (display-less) services and the registry the desktop build installs its own into.
#include <mutex>

#include "platform/core/alert_presenter.h"
#include "platform/core/log.h"
#include "platform/core/process_activity.h"

namespace platform::core {

namespace {

// Without a display an alert can only be logged.
class LoggingAlertPresenter final : public AlertPresenter {
 public:
  void show_alert(const std::string& message, const std::string& informative_text) override {
    system_log(message + " " + informative_text);
  }
};

class NoActivity final : public ProcessActivity {
 public:
  void end() override {}
};

class NoActivities final : public ProcessActivities {
 public:
  std::shared_ptr<ProcessActivity> begin_activity(const std::string&) override {
    return std::make_shared<NoActivity>();
  }
};

std::mutex services_mutex;
std::shared_ptr<AlertPresenter> alert_presenter;
std::shared_ptr<ProcessActivities> process_activities;

template <class Service, class Default>
Service& service(std::shared_ptr<Service>& slot) {
  std::lock_guard lock(services_mutex);
  if (!slot) slot = std::make_shared<Default>();
  return *slot;
}

}  // namespace

AlertPresenter& AlertPresenter::shared() {
  return service<AlertPresenter, LoggingAlertPresenter>(alert_presenter);
}

void AlertPresenter::set_shared(std::shared_ptr<AlertPresenter> presenter) {
  std::lock_guard lock(services_mutex);
  alert_presenter = std::move(presenter);
}

ProcessActivities& ProcessActivities::shared() {
  return service<ProcessActivities, NoActivities>(process_activities);
}

void ProcessActivities::set_shared(std::shared_ptr<ProcessActivities> activities) {
  std::lock_guard lock(services_mutex);
  process_activities = std::move(activities);
}

}  // namespace platform::core
