#include "app/app_delegate.h"

#include "app/controllers/interface_state.h"

namespace quorbly {

AppDelegate& AppDelegate::shared() {
  static AppDelegate delegate;
  return delegate;
}

void AppDelegate::applicationDidFinishLaunching() {
  custom_observations();
  InterfaceState::instance();
}

void AppDelegate::custom_observations() {}

}  // namespace quorbly
