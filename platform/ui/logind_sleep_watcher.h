#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "platform/core/system_sleep.h"

namespace platform::ui {

// The system's sleep through logind on the system bus: its PrepareForSleep signal, and a delay
// inhibitor lock ("sleep", mode "delay") while the application holds the delay. Without a system
// bus or logind, one line is logged and nothing else happens. Main thread only.
class LogindSleepWatcher final : public QObject, public core::SystemSleep {
  Q_OBJECT

 public:
  LogindSleepWatcher();
  ~LogindSleepWatcher() override;

  void on_will_sleep(Handler handler) override;
  void hold_sleep_delay(const std::string& reason) override;
  void release_sleep_delay() override;

  bool is_watching() const { return watching_; }
  bool holds_delay() const { return delay_lock_.isValid(); }

 private slots:
  void prepare_for_sleep(bool start);

 private:
  Handler handler_;
  QDBusUnixFileDescriptor delay_lock_;  // the lock holds while the descriptor stays open
  bool watching_ = false;
};

}  // namespace platform::ui
