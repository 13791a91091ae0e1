#pragma once

#include <QObject>

#include "tests/support/status_notifier/test_watcher.h"

namespace quorbly::test_support {

// The test's interface to the watcher: com.quorbly.test.StatusNotifierHost at /TestHost.
class TestWatcherControl final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.quorbly.test.StatusNotifierHost")

 public:
  explicit TestWatcherControl(TestWatcher& watcher) : watcher_(watcher) {}

 public slots:
  Q_SCRIPTABLE void ActivateItem(int x, int y) { watcher_.activate_item(x, y); }

 private:
  TestWatcher& watcher_;
};

}  // namespace quorbly::test_support
