/*
 * Tests that Menubar's status item follows the recording state machine and network reachability,
 * and passes clicks on. The fixture owns a test event loop, a counting click delegate, a
 * RecordingMachine fed named events and the Menubar built over them; fire() sends an event and
 * drains the loop so the icon has updated before any assertion. Reachability uses real loopback
 * sockets: a watcher aimed at a free port finds the host lost, one aimed at a Listener finds it
 * back. Icon checks read rendered pixels as well as the image name and opacity fraction the view
 * reports.
 */
#include "app/views/menubar.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>

#include "tests/app/views/recording_states.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

// Counts app_clicked calls so the click test can see both a real and a simulated click arrive.
class CountingDelegate final : public ClickDelegate {
 public:
  void app_clicked() override { ++clicks; }
  int clicks = 0;
};

// A port on 127.0.0.1 that accepts connections while this lives.
class Listener {
 public:
  // sin_port stays zero, so bind lets the system pick a free loopback port; getsockname then reads
  // back which one, and listen lets a watcher's connection succeed.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Closing the socket ends the listening, so the port refuses connections again after this.
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class MenubarTest : public platform::ui::test_support::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    recording_ = std::make_unique<test_support::RecordingMachine>();
  }
  // The menubar goes before the recording machine it refers to, then the loop drains queued work
  // before the UI base tears down.
  void TearDown() override {
    menubar_.reset();
    recording_.reset();
    loop_.run_until_idle();
    UiTest::TearDown();
  }

  // A watcher of a host on loopback that has answered once.
  std::shared_ptr<platform::net::Reachability> answered_watcher(int port) {
    auto watcher = platform::net::Reachability::with_host("127.0.0.1", port);
    // check_now starts an asynchronous probe; the loop runs until an answer exists, and the test
    // fails if none comes.
    watcher->check_now();
    EXPECT_TRUE(loop_.run_until([&] { return watcher->has_answered(); }));
    loop_.run_until_idle();  // its notice goes by before anyone listens
    return watcher;
  }
  void make_menubar(std::shared_ptr<platform::net::Reachability> watcher = nullptr) {
    // A null watcher is allowed; with none the icon stays at full opacity.
    menubar_ = std::make_unique<Menubar>(delegate_, *recording_, watcher);
  }
  void fire(const std::string& event) {
    recording_->event(event);
    loop_.run_until_idle();
  }
  // The alpha of the icon's most opaque pixel as the status item shows it.
  int shown_alpha() {
    // Converted to ARGB32 so qAlpha reads real alpha; the maximum is used because transparent
    // edges would hide a uniform fade.
    QImage image = menubar_->status_item().icon().toImage().convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
  }
  bool shows_red() {
    QImage image = menubar_->status_item().icon().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        QRgb p = image.pixel(x, y);
        // Visible, strongly red and low in green: a grey pixel such as (160,160,160) fails because
        // its green is at least 120.
        if (qAlpha(p) > 0 && qRed(p) > 150 && qGreen(p) < 120) return true;
      }
    return false;
  }

  platform::core::TestEventLoop loop_;
  CountingDelegate delegate_;
  std::unique_ptr<test_support::RecordingMachine> recording_;
  std::unique_ptr<Menubar> menubar_;
};

// Only started and resumed switch to the recording image; starting, paused, stopping and stopped
// show the plain one.
TEST_F(MenubarTest, TheIconFollowsTheRecordingStateMachine) {
  make_menubar();
  auto& view = menubar_->status_item_view();
  EXPECT_EQ(view.image(), "menu_icon");
  fire("starting");
  EXPECT_EQ(view.image(), "menu_icon");  // nothing written yet
  fire("started");
  EXPECT_EQ(view.image(), "menu_icon_recording");
  EXPECT_TRUE(shows_red());
  fire("paused");
  EXPECT_EQ(view.image(), "menu_icon");
  fire("resumed");
  EXPECT_EQ(view.image(), "menu_icon_recording");
  fire("stopping");
  EXPECT_EQ(view.image(), "menu_icon");
  EXPECT_FALSE(shows_red());
  fire("stopped");
  EXPECT_EQ(view.image(), "menu_icon");
}

TEST_F(MenubarTest, OpacityFollowsTheLastReachabilityNotice) {
  make_menubar();
  EXPECT_EQ(menubar_->status_item_view().icon_fraction(), 1.0);
  // Taken first so the faded alpha can be compared with it: with full at 255, 0.4 should read
  // about 102, within 3.
  const int full = shown_alpha();
  fire("starting");
  fire("started");
  // Nothing listens on this port, so the watcher finds the host lost; the icon fades to 0.4 but
  // keeps the recording image.
  auto lost = answered_watcher(quorbly::test_support::free_tcp_port());
  platform::core::post(platform::net::kReachabilityChangedNotification, lost);
  EXPECT_EQ(menubar_->status_item_view().icon_fraction(), 0.4);
  EXPECT_EQ(menubar_->status_item_view().image(), "menu_icon_recording");
  EXPECT_NEAR(shown_alpha(), full * 0.4, 3);
  // The listener must outlive the watcher's check, or the port would refuse again.
  Listener listener;
  auto back = answered_watcher(listener.port());
  platform::core::post(platform::net::kReachabilityChangedNotification, back);
  EXPECT_EQ(menubar_->status_item_view().icon_fraction(), 1.0);
  EXPECT_EQ(shown_alpha(), full);
}

TEST_F(MenubarTest, AWatcherThatAlreadyAnsweredIsShownAtOnce) {
  // The notice went by inside answered_watcher before the menubar existed, so it must read the
  // watcher's answer when built.
  make_menubar(answered_watcher(quorbly::test_support::free_tcp_port()));
  EXPECT_EQ(menubar_->status_item_view().icon_fraction(), 0.4);
}

TEST_F(MenubarTest, AWatcherStillAskingShowsFullOpacity) {
  // No check_now is made, so the watcher has no answer yet, and an unknown reachability shows at
  // full opacity.
  make_menubar(platform::net::Reachability::with_host("127.0.0.1", 9));
  EXPECT_EQ(menubar_->status_item_view().icon_fraction(), 1.0);
}

TEST_F(MenubarTest, ClicksAndSimulatedClicksReachTheClickDelegate) {
  make_menubar();
  // Offscreen there is no tray: the stand-in window takes the click.
  ASSERT_FALSE(menubar_->status_item().in_tray());
  ASSERT_TRUE(menubar_->status_item().fallback_window());
  // The missing tray is announced in the log, which logged() searches.
  EXPECT_TRUE(logged("The desktop has no tray"));
  // One click on the item and one through simulate_click, so the delegate must count two.
  menubar_->status_item().click();
  menubar_->simulate_click();
  EXPECT_EQ(delegate_.clicks, 2);
}

}  // namespace
}  // namespace quorbly
