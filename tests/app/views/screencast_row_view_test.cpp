/*
 * Tests the screencast row view on its own: its Services callbacks record into the fixture, and a
 * fake loader serves thumbnails as solid colours that a test can hold back. Screencasts are
 * changed from worker threads or the main thread, and the test event loop delivers the queued
 * changes to the row, so each check follows a run of the loop. The tests cover the views each
 * uploading state shows, the progress bar's counters, thumbnail loading and its races with row
 * reuse, the buttons and mouse hover, and the stylesheet frames of the normal and share rows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/lib/notifications.h"
#include "app/models/screencast.h"
#include "app/styles/stylesheets.h"
#include "app/views/screencast_row_view.h"
#include "platform/core/notification_center.h"
#include "platform/ui/view_geometry.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::ui::test_support::ScreenHarness;

// Thumbnails are plain colours named by their address ("red", "blue", ...); "broken" is none.
// An address held back stays loading until released.
class FakeThumbnails {
 public:
  QImage load(const std::string& address) {
    std::unique_lock lock(mutex_);
    ++calls_[address];
    released_.wait(lock, [&] { return held_.count(address) == 0; });
    if (address.find("broken") != std::string::npos) return QImage();
    QImage image(300, 188, QImage::Format_RGB32);
    image.fill(QColor(QString::fromStdString(address.substr(address.rfind('/') + 1))));
    return image;
  }
  // Affects loads that start on the address, or are waiting on it, until it is released.
  void hold(const std::string& address) {
    std::lock_guard lock(mutex_);
    held_.insert(address);
  }
  // The lock is dropped before notify_all; every waiting load wakes and rechecks whether its own
  // address is still held.
  void release(const std::string& address) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(address);
    }
    released_.notify_all();
  }
  // Zero for an address never loaded, which operator[] inserts.
  int calls(const std::string& address) {
    std::lock_guard lock(mutex_);
    return calls_[address];
  }

 private:
  // Guards held_ and calls_, which the loading thread and the test thread both use.
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> held_;
  std::map<std::string, int> calls_;
};

// An invalid colour when no image is shown; otherwise the pixel at (10, 10), which for a filled
// image is its colour.
QColor shown_color(VideoThumbnailView* thumbnail) {
  if (!thumbnail->shows_image()) return QColor();
  return thumbnail->image().toImage().pixelColor(10, 10);
}

// The watch address is built from the id, and the duration 75.4 reads as 01:15. An empty thumbnail
// means the screencast has no thumbnail address yet.
std::shared_ptr<Screencast> make_screencast(const std::string& id,
                                            std::optional<UploadingState> state,
                                            const std::string& thumbnail = "") {
  auto screencast = std::make_shared<Screencast>();
  screencast->set_id(id);
  screencast->set_public_watch_url("https://quorbly.localhost/watch/" + id);
  // Mon 07 Dec 2026, midday in UTC: the same date in every time zone within 11 hours.
  screencast->set_created_at(
      Screencast::Time(std::chrono::sys_days(std::chrono::year(2026) / 12 / 7)) +
      std::chrono::hours(12));
  screencast->set_duration(75.4);
  screencast->set_big_thumbnail_image_url(thumbnail);
  screencast->set_uploading_state(state);
  return screencast;
}

class ScreencastRowViewTest : public platform::ui::test_support::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    register_stylesheets();
    // Every callback the row uses is routed into the fixture's records, the thumbnail loader among
    // them, and the alert presenter answers with alerts_.answer.
    services_.load_image = [this](const std::string& address) { return thumbnails_.load(address); };
    services_.open_as_logged_in = [this](const std::string& address) {
      opened_.push_back(address);
    };
    services_.delete_screencast = [this](const std::shared_ptr<Screencast>& screencast) {
      deleted_.push_back(screencast);
    };
    services_.write_pasteboard = [this](const std::string& text) { copied_.push_back(text); };
    services_.alerts = &alerts_;
    row_ = std::make_unique<ScreencastRowView>(nullptr, services_);
    platform::ui::ViewGeometry::set_frame(row_.get(), platform::ui::Rect{0, 0, 330, 260});
  }
  void TearDown() override {
    // The row goes before the UI harness's teardown, while the loader and records it calls into
    // still exist.
    row_.reset();
    UiTest::TearDown();
  }

  // Changes queued from other threads reach the row only when the test runs this loop.
  platform::core::TestEventLoop loop_;
  FakeThumbnails thumbnails_;
  test_support::RecordingAlerts alerts_;
  std::vector<std::string> opened_;
  std::vector<std::shared_ptr<Screencast>> deleted_;
  std::vector<std::string> copied_;
  ScreencastRowView::Services services_;
  std::unique_ptr<ScreencastRowView> row_;
};

// The flags read: thumbnail, bar, safe-to-send message, and link and email buttons shown.
TEST_F(ScreencastRowViewTest, EachStateShowsItsOwnViews) {
  struct Case {
    const char* name;
    std::optional<UploadingState> state;
    bool thumbnail;
    std::string message;  // empty: hidden
    bool bar;
    bool safe_to_send;
    bool buttons;
  };
  const Case cases[] = {
      {"uploading", UploadingState::uploading, false, "Uploading remaining...", true, true, true},
      {"uploaded", UploadingState::uploaded, true, "", false, false, true},
      {"crashed", UploadingState::crashed, false, "Video processing failed", true, false, false},
      {"no state", std::nullopt, true, "", false, false, true},
  };
  // One row shows every state in turn, in both orders, as a reused row does.
  std::vector<const Case*> order;
  // Eight passes: the table forward, then backward, so for example uploaded first follows
  // uploading and later precedes it.
  for (const Case& c : cases)
    order.push_back(&c);
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it)
    order.push_back(&*it);
  for (const Case* c : order) {
    row_->set_screencast(make_screencast(c->name, c->state));
    EXPECT_EQ(!row_->video_thumbnail()->isHidden(), c->thumbnail) << c->name;
    EXPECT_EQ(!row_->uploading_message()->isHidden(), !c->message.empty()) << c->name;
    if (!c->message.empty()) {
      EXPECT_EQ(row_->uploading_message()->string_value(), c->message) << c->name;
    }
    EXPECT_EQ(!row_->progress_indicator()->isHidden(), c->bar) << c->name;
    // The bar animates exactly when it is shown.
    EXPECT_EQ(row_->progress_indicator()->is_animating(), c->bar) << c->name;
    EXPECT_EQ(!row_->safe_to_send_message()->isHidden(), c->safe_to_send) << c->name;
    EXPECT_EQ(!row_->link_button()->isHidden(), c->buttons) << c->name;
    EXPECT_EQ(!row_->email_button()->isHidden(), c->buttons) << c->name;
    // The trash button stays hidden until the mouse enters the row.
    EXPECT_TRUE(row_->trash_button()->isHidden()) << c->name;
    // The date and duration read the same in every state: midday UTC on 7 December, and 75.4
    // seconds shown as 01:15.
    EXPECT_EQ(row_->created_at()->string_value(), "Mon 07 Dec") << c->name;
    EXPECT_EQ(row_->video_thumbnail()->duration_label()->string_value(), "01:15") << c->name;
  }
}

TEST_F(ScreencastRowViewTest, AnUnknownOrNonFiniteDurationReadsAsUnknown) {
  // A missing duration, NaN, infinity, a negative value or one too large to show all read as
  // --:--.
  for (std::optional<double> duration :
       {std::optional<double>(), std::optional<double>(std::nan("")),
        std::optional<double>(std::numeric_limits<double>::infinity()), std::optional<double>(-1.0),
        std::optional<double>(1e300)}) {
    auto screencast = make_screencast("a", UploadingState::uploaded);
    screencast->set_duration(duration);
    row_->set_screencast(screencast);
    EXPECT_EQ(row_->video_thumbnail()->duration_label()->string_value(), "--:--");
  }
}

TEST_F(ScreencastRowViewTest, TheBarFollowsBothCountersFromAWorkerThread) {
  auto screencast = make_screencast("a", UploadingState::uploading);
  screencast->set_bytes_to_upload(1000);
  screencast->set_uploaded_bytes(250);
  row_->set_screencast(screencast);
  auto* bar = row_->progress_indicator();
  // The bar runs from 0 to bytes_to_upload, with the uploaded bytes as its value.
  EXPECT_EQ(bar->min_value(), 0.0);
  EXPECT_EQ(bar->max_value(), 1000.0);
  EXPECT_EQ(bar->double_value(), 250.0);

  const auto main_thread = std::this_thread::get_id();
  // On a worker thread the total becomes 2000 and 750 bytes are added to 250, giving 1000 once the
  // loop runs.
  std::thread([&] {
    screencast->set_bytes_to_upload(2000);
    screencast->change_uploaded_bytes([](auto& bytes) { bytes = bytes.value_or(0) + 750; });
  }).join();
  // Nothing touched the bar on the worker thread: it changes once the main loop runs.
  EXPECT_EQ(bar->max_value(), 1000.0);
  EXPECT_EQ(std::this_thread::get_id(), main_thread);
  loop_.run_until_idle();
  EXPECT_EQ(bar->max_value(), 2000.0);
  EXPECT_EQ(bar->double_value(), 1000.0);
  // 1000 of 2000 bytes.
  EXPECT_DOUBLE_EQ(bar->fraction(), 0.5);

  screencast->set_uploaded_bytes(5000);  // retried uploads count twice: the bar is full
  loop_.run_until_idle();
  // 5000 of 2000 shows as a fraction of exactly 1.0.
  EXPECT_DOUBLE_EQ(bar->fraction(), 1.0);
  screencast->set_uploaded_bytes(std::nullopt);  // a missing counter counts as nothing
  loop_.run_until_idle();
  // No uploaded counter reads as 0 bytes.
  EXPECT_DOUBLE_EQ(bar->fraction(), 0.0);
}

TEST_F(ScreencastRowViewTest, StateChangesFromAWorkerThreadReachTheRowOnTheMainLoop) {
  auto screencast = make_screencast("a", UploadingState::uploading, "https://t.localhost/red");
  row_->set_screencast(screencast);
  // Marked crashed on a worker: the old message stays until the loop runs, then the failure text
  // shows and the link button hides.
  std::thread([&] { screencast->mark_crashed(); }).join();
  EXPECT_EQ(row_->uploading_message()->string_value(), "Uploading remaining...");
  loop_.run_until_idle();
  EXPECT_EQ(row_->uploading_message()->string_value(), "Video processing failed");
  EXPECT_TRUE(row_->link_button()->isHidden());

  std::thread([&] { screencast->mark_uploading(); }).join();  // another chunk is tried again
  loop_.run_until_idle();
  EXPECT_EQ(row_->uploading_message()->string_value(), "Uploading remaining...");
  // Back to uploading, the safe-to-send message and the link button show again.
  EXPECT_FALSE(row_->safe_to_send_message()->isHidden());
  EXPECT_FALSE(row_->link_button()->isHidden());

  // Once uploaded, the message hides and the thumbnail shows; the bar's value is kept to check
  // that later counters change nothing.
  std::thread([&] { screencast->mark_uploaded(); }).join();
  loop_.run_until_idle();
  EXPECT_TRUE(row_->uploading_message()->isHidden());
  EXPECT_FALSE(row_->video_thumbnail()->isHidden());
  const double shown = row_->progress_indicator()->double_value();
  std::thread([&] { screencast->set_uploaded_bytes(123456); }).join();
  loop_.run_until_idle();
  EXPECT_EQ(row_->progress_indicator()->double_value(), shown);  // no longer followed
}

TEST_F(ScreencastRowViewTest, AReusedRowDropsChangesQueuedForItsPreviousScreencast) {
  // The first screencast's 90 bytes and uploaded state are queued, not delivered, when the row
  // switches.
  auto first = make_screencast("a", UploadingState::uploading);
  first->set_bytes_to_upload(100);
  first->set_uploaded_bytes(10);
  row_->set_screencast(first);
  // Queued on the main loop, not yet delivered, when the row is given another screencast.
  std::thread([&] {
    first->set_uploaded_bytes(90);
    first->mark_uploaded();
  }).join();
  auto second = make_screencast("b", UploadingState::crashed);
  second->set_bytes_to_upload(400);
  second->set_uploaded_bytes(100);
  row_->set_screencast(second);
  // Running the loop delivers the first screencast's queued changes, yet the row shows only the
  // second's: crashed, 100 of 400, thumbnail hidden.
  loop_.run_until_idle();
  EXPECT_EQ(row_->screencast(), second);
  EXPECT_EQ(row_->uploading_message()->string_value(), "Video processing failed");
  EXPECT_EQ(row_->progress_indicator()->max_value(), 400.0);
  EXPECT_EQ(row_->progress_indicator()->double_value(), 100.0);
  EXPECT_TRUE(row_->video_thumbnail()->isHidden());

  // A crashed screencast with nothing counted shows an empty bar, not a full one.
  row_->set_screencast(make_screencast("c", UploadingState::crashed));
  // With no counters the bar's fraction is 0.
  EXPECT_DOUBLE_EQ(row_->progress_indicator()->fraction(), 0.0);
}

// The total grows to 300 while uploading, then the crash arrives: the bar keeps 60 of 300 rather
// than being reset or filled.
TEST_F(ScreencastRowViewTest, AFailureWhileShownKeepsTheProgressReached) {
  auto screencast = make_screencast("a", UploadingState::uploading);
  screencast->set_bytes_to_upload(100);
  screencast->set_uploaded_bytes(60);
  row_->set_screencast(screencast);
  screencast->set_bytes_to_upload(300);  // the counters move on after the failure is shown
  loop_.run_until_idle();
  screencast->mark_crashed();
  loop_.run_until_idle();
  EXPECT_EQ(row_->progress_indicator()->max_value(), 300.0);
  EXPECT_EQ(row_->progress_indicator()->double_value(), 60.0);
}

// Nothing is asserted: changes queued before the row was destroyed, and changes made after, must
// not reach the destroyed row.
TEST_F(ScreencastRowViewTest, NothingReachesARowThatIsGone) {
  auto screencast = make_screencast("a", UploadingState::uploading);
  row_->set_screencast(screencast);
  std::thread([&] { screencast->set_uploaded_bytes(5); }).join();  // queued for the row
  row_.reset();
  loop_.run_until_idle();
  std::thread([&] {
    screencast->set_uploaded_bytes(6);
    screencast->mark_crashed();
  }).join();
  loop_.run_until_idle();
}

TEST_F(ScreencastRowViewTest, TheThumbnailLoadsOffTheMainThreadAndShowsOnce) {
  auto screencast = make_screencast("a", UploadingState::uploaded, "https://t.localhost/red");
  row_->set_screencast(screencast);
  auto* thumbnail = row_->video_thumbnail();
  // Right after set_screencast no image is shown: the spinner animates next to the fetching text.
  EXPECT_FALSE(thumbnail->shows_image());
  EXPECT_FALSE(thumbnail->loading_spinner()->isHidden());
  EXPECT_TRUE(thumbnail->loading_spinner()->is_animating());
  EXPECT_EQ(thumbnail->loading_thumbnail_label()->string_value(), "Fetching thumbnail...");
  // run_until drives the loop until the loader thread's image reaches the view; then the spinner
  // stops and hides along with the label.
  ASSERT_TRUE(loop_.run_until([&] { return thumbnail->shows_image(); }));
  EXPECT_EQ(shown_color(thumbnail), QColor("red"));
  EXPECT_TRUE(thumbnail->loading_spinner()->isHidden());
  EXPECT_FALSE(thumbnail->loading_spinner()->is_animating());
  EXPECT_TRUE(thumbnail->loading_thumbnail_label()->isHidden());

  // The same screencast again: the waiting look, then the image again.
  row_->set_screencast(screencast);
  // Setting the same screencast again starts over: the image goes, and a second load finishes.
  EXPECT_FALSE(thumbnail->shows_image());
  ASSERT_TRUE(loop_.run_until([&] { return thumbnail->shows_image(); }));
  EXPECT_EQ(thumbnail->finished_loads(), 2u);
}

TEST_F(ScreencastRowViewTest, ANewRecordingsThumbnailShowsOnceItsAddressArrives) {
  auto screencast = make_screencast("a", UploadingState::uploading);
  row_->set_screencast(screencast);
  auto* thumbnail = row_->video_thumbnail();
  // The address arrives from a worker while the screencast is still uploading; the image loads
  // although the thumbnail view is hidden, and shows once the screencast is uploaded.
  std::thread([&] { screencast->set_big_thumbnail_image_url("https://t.localhost/green"); }).join();
  ASSERT_TRUE(loop_.run_until([&] { return thumbnail->shows_image(); }));
  EXPECT_EQ(shown_color(thumbnail), QColor("green"));
  EXPECT_TRUE(thumbnail->isHidden());  // hidden by the row while uploading
  screencast->mark_uploaded();
  loop_.run_until_idle();
  EXPECT_FALSE(thumbnail->isHidden());
}

TEST_F(ScreencastRowViewTest, EveryChangeOfTheThumbnailsAddressIsFollowed) {
  struct Case {
    std::string first_address;  // empty: none yet
    std::vector<std::string> changes;
  };
  // From no address and from an existing one, each new address must replace the shown colour.
  const Case cases[] = {
      {"", {"green", "blue", "yellow"}},
      {"red", {"green", "blue"}},
  };
  auto* thumbnail = row_->video_thumbnail();
  for (const auto& c : cases) {
    auto screencast =
        make_screencast("a", UploadingState::uploaded,
                        c.first_address.empty() ? "" : "https://t.localhost/" + c.first_address);
    row_->set_screencast(screencast);
    for (const std::string& colour : c.changes) {
      // Joined before the loop runs, so the change is already queued when run_until starts.
      std::thread([&] {
        screencast->set_big_thumbnail_image_url("https://t.localhost/" + colour);
      }).join();
      ASSERT_TRUE(loop_.run_until([&] { return shown_color(thumbnail) == QColor(colour.c_str()); }))
          << c.first_address << " then " << colour;
    }
  }
}

TEST_F(ScreencastRowViewTest, AReusedRowNeverShowsTheLateThumbnailOfItsPreviousScreencast) {
  // Red's load blocks in the fake loader until released.
  thumbnails_.hold("https://t.localhost/red");
  auto first = make_screencast("a", UploadingState::uploaded, "https://t.localhost/red");
  auto waiting = make_screencast("w", UploadingState::uploaded);
  auto second = make_screencast("b", UploadingState::uploaded, "https://t.localhost/blue");
  auto* thumbnail = row_->video_thumbnail();

  row_->set_screencast(first);    // its load is held back
  row_->set_screencast(waiting);  // waits for its address
  row_->set_screencast(second);
  // Blue loads while red is still held.
  ASSERT_TRUE(loop_.run_until([&] { return thumbnail->shows_image(); }));
  EXPECT_EQ(shown_color(thumbnail), QColor("blue"));

  // Red's late load finishes, making two finished loads, yet blue stays on screen.
  thumbnails_.release("https://t.localhost/red");
  ASSERT_TRUE(loop_.run_until([&] { return thumbnail->finished_loads() == 2; }));
  EXPECT_EQ(shown_color(thumbnail), QColor("blue"));
  // The screencast that waited for its address gets one now: the row has moved on.
  waiting->set_big_thumbnail_image_url("https://t.localhost/yellow");
  // The address given to the screencast the row left is never loaded.
  loop_.run_until_idle();
  EXPECT_EQ(thumbnails_.calls("https://t.localhost/yellow"), 0);
  EXPECT_EQ(shown_color(thumbnail), QColor("blue"));
}

TEST_F(ScreencastRowViewTest, AThumbnailThatCannotBeHadShowsAFailedLookAndIsNotRetried) {
  auto screencast = make_screencast("a", UploadingState::uploaded, "https://t.localhost/broken");
  row_->set_screencast(screencast);
  auto* thumbnail = row_->video_thumbnail();
  // The null image from broken gives the failed look: no image, spinner stopped and hidden, and
  // the unavailable text.
  ASSERT_TRUE(loop_.run_until([&] { return thumbnail->load_failed(); }));
  EXPECT_FALSE(thumbnail->shows_image());
  EXPECT_TRUE(thumbnail->loading_spinner()->isHidden());
  EXPECT_FALSE(thumbnail->loading_spinner()->is_animating());
  EXPECT_EQ(thumbnail->loading_thumbnail_label()->string_value(), "Thumbnail unavailable");
  // Ten minutes later there is still one call and one finished load: a failed load is not retried.
  loop_.advance_seconds(600);
  EXPECT_EQ(thumbnails_.calls("https://t.localhost/broken"), 1);
  EXPECT_EQ(thumbnail->finished_loads(), 1u);
}

TEST_F(ScreencastRowViewTest, TheButtonsCopyShareDeleteAndPlay) {
  auto screencast = make_screencast("a", UploadingState::uploaded);
  row_->set_screencast(screencast);
  std::vector<std::string> posted;
  auto share =
      platform::core::observe(ScreencastReadyToShare, [&](const platform::core::Notification& n) {
        posted.push_back(n.name);
        EXPECT_EQ(std::any_cast<std::shared_ptr<Screencast>>(n.object), screencast);
      });
  auto display = platform::core::observe(
      DisplayPopover, [&](const platform::core::Notification& n) { posted.push_back(n.name); });

  row_->link_button()->perform_click();
  // The link button copies the watch address and switches to its copied image.
  EXPECT_EQ(copied_, std::vector<std::string>{"https://quorbly.localhost/watch/a"});
  EXPECT_EQ(row_->link_button()->image_name(), "link_copied_btn");
  // The copied image lasts one second from the first press: a second press at 0.5 s does not
  // restart it, so it is back to link_btn at 1.0 s, with two copies made.
  loop_.advance_seconds(0.5);
  row_->link_button()->perform_click();  // does not prolong the first press's second
  loop_.advance_seconds(0.5);
  EXPECT_EQ(row_->link_button()->image_name(), "link_btn");
  EXPECT_EQ(copied_.size(), 2u);

  row_->email_button()->perform_click();
  // The email button posts ScreencastReadyToShare carrying this row's screencast.
  EXPECT_EQ(posted, std::vector<std::string>{ScreencastReadyToShare});

  // Answer 1 is the second button, Cancel, so nothing is deleted; answer 0 below is Yes, delete.
  alerts_.answer = 1;
  row_->trash_button()->perform_click();
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].message, "Sure you wish to delete this video?");
  EXPECT_EQ(alerts_.shown[0].informative_text,
            "No one will ever be able to access the video again");
  EXPECT_EQ(alerts_.shown[0].buttons, (std::vector<std::string>{"Yes, delete", "Cancel"}));
  EXPECT_TRUE(deleted_.empty());
  alerts_.answer = 0;
  row_->trash_button()->perform_click();
  EXPECT_EQ(deleted_, std::vector<std::shared_ptr<Screencast>>{screencast});
  // Each trash press posts DisplayPopover after its alert, whether cancelled or not.
  EXPECT_EQ(posted,
            (std::vector<std::string>{ScreencastReadyToShare, DisplayPopover, DisplayPopover}));

  // Clicking the thumbnail opens the watch address through the signed-in opener.
  row_->video_thumbnail()->perform_click();
  EXPECT_EQ(opened_, std::vector<std::string>{"https://quorbly.localhost/watch/a"});
}

TEST_F(ScreencastRowViewTest, TheMouseShowsTheTrashButtonAndThePlaySymbolOverALoadedImage) {
  auto screencast = make_screencast("a", UploadingState::uploaded, "https://t.localhost/red");
  // Held, so the test can look while no image is loaded yet.
  thumbnails_.hold("https://t.localhost/red");
  row_->set_screencast(screencast);
  auto* thumbnail = row_->video_thumbnail();
  auto move_over_thumbnail = [&] {
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 90), thumbnail->mapToGlobal(QPointF(150, 90)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(thumbnail, &move);
  };
  // Entering the row shows the trash button; moving over the thumbnail shows the play symbol only
  // once an image is shown.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row_->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(row_.get(), &enter);
  EXPECT_FALSE(row_->trash_button()->isHidden());
  move_over_thumbnail();
  EXPECT_TRUE(thumbnail->play_watermark()->isHidden());  // no image yet

  thumbnails_.release("https://t.localhost/red");
  ASSERT_TRUE(loop_.run_until([&] { return thumbnail->shows_image(); }));
  move_over_thumbnail();
  EXPECT_FALSE(thumbnail->play_watermark()->isHidden());
  // Leaving the thumbnail hides the play symbol; leaving the row hides the trash button.
  QEvent leave_thumbnail(QEvent::Leave);
  QApplication::sendEvent(thumbnail, &leave_thumbnail);
  EXPECT_TRUE(thumbnail->play_watermark()->isHidden());
  QEvent leave_row(QEvent::Leave);
  QApplication::sendEvent(row_.get(), &leave_row);
  EXPECT_TRUE(row_->trash_button()->isHidden());
}

TEST_F(ScreencastRowViewTest, TheLayoutFollowsTheRowSheet) {
  row_->set_screencast(make_screencast("a", UploadingState::uploading));
  auto tree = ScreenHarness::tree(row_.get());
  struct Expected {
    const char* style;
    platform::ui::Rect frame;
  };
  // Frames as the view tree reports them for each stylesheet name, in the uploading state.
  const Expected expected[] = {
      {"container", {15, 0, 300, 260}},
      {"below_row", {0, 0, 300, 50}},
      {"link_button", {160, 20, 69, 17}},
      {"email_button", {85, 20, 57, 17}},
      {"trash_button", {285, 20, 15, 17}},
      {"video_thumbnail", {0, 45, 300, 188}},
      {"uploading_message", {0, 145, 300, 30}},
      {"uploading_progress", {0, 135, 300, 9}},
      {"safe_to_send_message", {0, 80, 300, 30}},
      {"above_row", {0, 230, 300, 20}},
      {"created_at", {0, 0, 90, 20}},
      {"spacer", {5, 0, 334, 1}},
      {"play_watermark", {109, 53, 82, 82}},
      {"loading_thumbnail", {135, 79, 30, 30}},
      {"loading_thumbnail_label", {0, 125, 300, 30}},
      {"duration_view", {255, 168, 45, 20}},
      {"duration_label", {0, 0, 42, 20}},
  };
  for (const Expected& e : expected) {
    const auto* node = tree.find(e.style);
    // A missing or misplaced node prints the whole tree's dump.
    ASSERT_TRUE(node) << e.style << "\n" << ScreenHarness::dump(row_.get());
    EXPECT_EQ(node->frame, e.frame) << e.style << "\n" << ScreenHarness::dump(row_.get());
  }
}

TEST_F(ScreencastRowViewTest, TheShareRowHidesTheDateButtonsAndSeparator) {
  // The share variant uses the share_recording_row sheet.
  ShareScreencastRowView share(nullptr, services_);
  platform::ui::ViewGeometry::set_frame(&share, platform::ui::Rect{0, 160, 330, 250});
  share.set_screencast(make_screencast("a", UploadingState::uploading));
  EXPECT_EQ(share.stylesheet_name(), "share_recording_row");
  auto tree = ScreenHarness::tree(&share);
  // below_row, above_row and the spacer stay in the tree but hidden, while the link button keeps
  // its frame and the uploading message still shows.
  for (const char* style : {"below_row", "above_row", "spacer"}) {
    ASSERT_TRUE(tree.find(style)) << style;
    EXPECT_TRUE(tree.find(style)->hidden) << style;
  }
  EXPECT_EQ(tree.find("link_button")->frame, (platform::ui::Rect{160, 20, 69, 17}));
  EXPECT_FALSE(share.uploading_message()->isHidden());
}

}  // namespace
}  // namespace quorbly
