/*
 * Answers the screen-share dialog with pointer clicks at fixed offsets from the monitor's centre,
 * sent through the remote-desktop person. Each answer keeps clicking and sleeping until the
 * caller's flag is set.
 */
#include "tests/support/gnome/screen_share_dialog.h"

#include <chrono>
#include <thread>

namespace quorbly::test_support {

namespace {
// Where the dialog's parts are, from its centre.
constexpr int kMonitorRowDown = 26;
constexpr int kHeaderUp = 127;
constexpr int kShareRight = 212;
constexpr int kCancelLeft = 210;
// How long the person waits before trying again.
constexpr auto kRetry = std::chrono::milliseconds(700);
}  // namespace

// These are integer halves, so a 1441-pixel-wide monitor gives a centre x of 720.
ScreenShareDialog::ScreenShareDialog(MutterRemoteDesktop& person, int monitor_width,
                                     int monitor_height)
    : person_(person), centre_x_(monitor_width / 2), centre_y_(monitor_height / 2) {}

// Whether mutter refused the move or the click is not checked here; the caller's loop simply tries
// again after kRetry.
void ScreenShareDialog::click_at(int x, int y) {
  person_.move_pointer(x, y);
  person_.click();
}

void ScreenShareDialog::share_until(const std::atomic<bool>& answered) {
  while (!answered) {
    click_at(centre_x_, centre_y_ + kMonitorRowDown);
    click_at(centre_x_ + kShareRight, centre_y_ - kHeaderUp);
    std::this_thread::sleep_for(kRetry);
  }
}

void ScreenShareDialog::cancel_until(const std::atomic<bool>& answered) {
  while (!answered) {
    click_at(centre_x_ - kCancelLeft, centre_y_ - kHeaderUp);
    std::this_thread::sleep_for(kRetry);
  }
}

}  // namespace quorbly::test_support
