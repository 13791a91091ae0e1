#pragma once

namespace quorbly {

// Ends the application's run (the Quit buttons). Unfinished uploads are lost.
class ApplicationTerminator {
 public:
  static void terminate();
};

}  // namespace quorbly
