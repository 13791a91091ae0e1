#pragma once

#include <functional>
#include <utility>

#include "platform/core/weak_ptr.h"

namespace platform::ui {

// What a control runs when it is used (a click, Return, a choice, a change): a method of its
// target, which the control holds weakly. Views often outlive the controller that built them (a
// window still shows them), so once the target is gone the control does nothing. For example:
//
//   back->on_action({weak_factory_.get_weak_ptr(), &ShareViewController::back_to_idle});
//
// The method may also be any callable taking the target (`[](Screen& s) { ... }`). An empty
// action does nothing.
class ViewAction {
 public:
  ViewAction() = default;
  template <class T, class Method>
  ViewAction(core::WeakPtr<T> target, Method method)
      : run_(core::bind_weak(std::move(target), std::move(method))) {}

  void operator()() const {
    if (run_) run_();
  }
  explicit operator bool() const { return static_cast<bool>(run_); }

 private:
  std::function<void()> run_;
};

}  // namespace platform::ui
