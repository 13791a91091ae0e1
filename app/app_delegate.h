#pragma once

namespace quorbly {

// The application's spine: builds every long-lived object, in a fixed order, once launching
// has finished.
class AppDelegate {
 public:
  static AppDelegate& shared();

  void applicationDidFinishLaunching();
  void custom_observations();
};

}  // namespace quorbly
