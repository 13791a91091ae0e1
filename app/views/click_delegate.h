#pragma once

namespace quorbly {

// What the status item tells of a click: the application delegate opens or closes the popover.
class ClickDelegate {
 public:
  virtual ~ClickDelegate() = default;
  virtual void app_clicked() = 0;
};

}  // namespace quorbly
