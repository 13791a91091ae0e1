#pragma once

#include <atomic>

#include "tests/support/gnome/mutter_remote_desktop.h"

namespace quorbly::test_support {

// xdg-desktop-portal-gnome's "Screen Share" dialog, answered as a person would: it stands in the
// middle of the monitor, the monitor's row below its centre, Cancel and Share in its header. The
// clicks are tried again until `answered` is set, the dialog not being up at first.
class ScreenShareDialog {
 public:
  ScreenShareDialog(MutterRemoteDesktop& person, int monitor_width, int monitor_height);

  // Picks the monitor, then Share.
  void share_until(const std::atomic<bool>& answered);
  void cancel_until(const std::atomic<bool>& answered);

 private:
  void click_at(int x, int y);

  MutterRemoteDesktop& person_;
  int centre_x_;
  int centre_y_;
};

}  // namespace quorbly::test_support
