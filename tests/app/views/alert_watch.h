#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace quorbly::test_support {

// Runs an action once, as soon as an alert (a message box) is on the screen: from inside the
// alert's own modal loop, where the test is waiting for the alert to be answered.
class AlertWatch {
 public:
  void once_shown(std::function<void(QMessageBox&)> action) {
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, [this, action = std::move(action)] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (!box || !box->isVisible() || !box->windowHandle()->isExposed()) continue;
        timer_->stop();
        action(*box);
        return;
      }
    });
    timer_->start(50);
  }

 private:
  std::unique_ptr<QTimer> timer_;
};

}  // namespace quorbly::test_support
