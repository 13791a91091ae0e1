#include <nlohmann/json.hpp>

#include "app/controllers/screencasts_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app/lib/notifications.h"
#include "app/models/screencast.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/sequence_checker.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/log_capture.h"

namespace quorbly {
namespace {

using nlohmann::json;
using platform::core::seconds;

// Answers nothing by itself: the test decides when and how each request is answered.
class FakeClient : public ScreencastsClient {
 public:
  void get_screencasts(ListCallback callback) override { lists.push_back(std::move(callback)); }
  void delete_screencast(const std::string& id, DoneCallback callback) override {
    deletes.emplace_back(id, std::move(callback));
  }
  void get_thumb_url_for_screencast(const Screencast& screencast,
                                    ThumbnailCallback callback) override {
    thumbs.emplace_back(screencast.id(), std::move(callback));
  }

  std::vector<ListCallback> lists;
  std::vector<std::pair<std::string, DoneCallback>> deletes;
  std::vector<std::pair<std::string, ThumbnailCallback>> thumbs;
};

std::shared_ptr<Screencast> screencast(int id, const char* thumbnail = nullptr) {
  json reply = {{"id", id}};
  if (thumbnail) reply["big_thumbnail_image_url"] = thumbnail;
  return Screencast::from_json(reply);
}

std::vector<std::string> ids(const ScreencastsController::List& list) {
  std::vector<std::string> out;
  for (const auto& s : list)
    out.push_back(s->id());
  return out;
}

class ScreencastsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_changes_ =
        controller.observe_screencasts([this](const auto&, const auto&) { ++list_changes; });
    refreshing_changes_ =
        controller.observe_refreshing([this](bool, bool now) { refreshing_values.push_back(now); });
  }

  // A reload answered with these screencasts (already thumbnailed, so no polling).
  void reload(std::vector<std::shared_ptr<Screencast>> reply, bool success = true) {
    controller.refresh_screencasts();
    loop.run_until_idle();
    ASSERT_FALSE(client.lists.empty());
    auto answer = client.lists.back();
    answer(success, reply);
    loop.run_until_idle();
  }

  // Answers the oldest thumbnail request.
  void answer_thumb(bool success, std::optional<std::string> url) {
    ASSERT_FALSE(client.thumbs.empty());
    auto request = std::move(client.thumbs.front());
    client.thumbs.erase(client.thumbs.begin());
    request.second(success, url);
    loop.run_until_idle();
  }

  // Answers every poll "none yet", `polls` times, and returns the waits (in whole seconds)
  // between them.
  std::vector<double> waits(int polls) {
    std::vector<double> out;
    for (int i = 0; i < polls; ++i) {
      answer_thumb(true, std::nullopt);
      int waited = 0;
      while (client.thumbs.empty() && waited < 3600) {
        loop.advance(seconds(1));
        ++waited;
      }
      out.push_back(waited);
    }
    return out;
  }

  platform::core::TestEventLoop loop;
  FakeClient client;
  ScreencastsController controller{client};
  int list_changes = 0;
  std::vector<bool> refreshing_values;
  platform::core::Observation list_changes_;
  platform::core::Observation refreshing_changes_;
  test_support::LogCapture log;
};

TEST_F(ScreencastsControllerTest, StartsEmptyAndRefreshing) {
  EXPECT_TRUE(controller.screencasts().empty());
  EXPECT_TRUE(controller.is_refreshing());
}

TEST_F(ScreencastsControllerTest, AReloadRunsAfterItsCallerAndKeepsTheRepliesOrder) {
  controller.refresh_screencasts();
  EXPECT_TRUE(client.lists.empty());  // queued on the main queue
  loop.run_until_idle();
  ASSERT_EQ(client.lists.size(), 1u);
  EXPECT_TRUE(controller.is_refreshing());
  client.lists[0](true, {screencast(3, "t3"), screencast(2, "t2"), screencast(1, "t1")});
  loop.run_until_idle();
  EXPECT_EQ(ids(controller.screencasts()), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_FALSE(controller.is_refreshing());
  EXPECT_EQ(list_changes, 2);  // the emptying, then the reply as one batch
  EXPECT_EQ(refreshing_values, (std::vector<bool>{true, false}));
  EXPECT_TRUE(client.thumbs.empty());  // all have thumbnails
}

TEST_F(ScreencastsControllerTest, AFailedReloadLeavesTheListEmpty) {
  reload({screencast(1, "t")});
  EXPECT_FALSE(controller.load_failed());
  reload({}, false);
  EXPECT_TRUE(controller.screencasts().empty());
  EXPECT_FALSE(controller.is_refreshing());
  EXPECT_TRUE(controller.load_failed());  // so the empty list is not taken for the account's
  controller.refresh_screencasts();
  loop.run_until_idle();
  EXPECT_FALSE(controller.load_failed());  // while trying again
  client.lists.back()(true, {});
  loop.run_until_idle();
  EXPECT_FALSE(controller.load_failed());
}

TEST_F(ScreencastsControllerTest, ALateReplyOfAnEarlierReloadIsIgnored) {
  controller.refresh_screencasts();
  loop.run_until_idle();
  controller.refresh_screencasts();
  loop.run_until_idle();
  ASSERT_EQ(client.lists.size(), 2u);
  client.lists[1](true, {screencast(2, "t")});
  loop.run_until_idle();
  client.lists[0](true, {screencast(1, "t")});  // arrives last
  loop.run_until_idle();
  EXPECT_EQ(ids(controller.screencasts()), std::vector<std::string>{"2"});
  EXPECT_FALSE(controller.is_refreshing());
}

TEST_F(ScreencastsControllerTest, AFinishedRecordingGoesOnTop) {
  reload({screencast(2, "t"), screencast(1, "t")});
  auto recorded = screencast(3);
  recorded->mark_uploading();
  controller.add_screencast(recorded);
  EXPECT_EQ(ids(controller.screencasts()), (std::vector<std::string>{"3", "2", "1"}));
}

// A batch is one change, goes on top in its own order, and lists each screencast once: of two
// entries that are the same object or share an id, the upper one stays.
TEST_F(ScreencastsControllerTest, ABatchIsOneChangeOnTopWithEachScreencastListedOnce) {
  auto five = screencast(5, "t");
  auto four = screencast(4, "t");
  controller.add_screencasts({five, four});
  ASSERT_EQ(list_changes, 1);

  struct Case {
    const char* name;
    std::vector<std::shared_ptr<Screencast>> batch;
    std::vector<std::string> listed;
    int changes;
  };
  auto a = screencast(3, "t");
  const std::vector<Case> cases = {
      {"new ones on top, in order",
       {screencast(7, "t"), screencast(6, "t")},
       {"7", "6", "5", "4"},
       1},
      {"the same object twice, and nulls", {a, nullptr, a}, {"3", "7", "6", "5", "4"}, 1},
      {"the same id twice in a batch",
       {screencast(2, "first"), screencast(2, "second")},
       {"2", "3", "7", "6", "5", "4"},
       1},
      {"a listed object moves up", {four}, {"4", "2", "3", "7", "6", "5"}, 1},
      {"another copy of a listed id replaces it",
       {screencast(5, "t")},
       {"5", "4", "2", "3", "7", "6"},
       1},
      {"nothing to add", {nullptr}, {"5", "4", "2", "3", "7", "6"}, 0},
  };
  for (const auto& c : cases) {
    list_changes = 0;
    controller.add_screencasts(c.batch);
    EXPECT_EQ(ids(controller.screencasts()), c.listed) << c.name;
    EXPECT_EQ(list_changes, c.changes) << c.name;
  }
  EXPECT_EQ(controller.screencasts()[2]->big_thumbnail_image_url(), "first");
  EXPECT_NE(controller.screencasts()[0], five);
  EXPECT_EQ(controller.count(), 6u);
  EXPECT_EQ(controller.screencast_at(1), four);
  EXPECT_EQ(controller.screencast_at(6), nullptr);

  // The copy that was replaced is no longer the list's: deleting it does nothing.
  controller.delete_(five);
  EXPECT_EQ(controller.count(), 6u);
  EXPECT_TRUE(client.deletes.empty());
}

// The recording's own object takes the place of a copy a reload fetched meanwhile, and is the
// one polled.
TEST_F(ScreencastsControllerTest, AFinishedRecordingReplacesAFetchedCopyOfItself) {
  auto fetched = screencast(3);
  reload({fetched, screencast(2, "t")});
  ASSERT_EQ(client.thumbs.size(), 1u);
  auto recorded = screencast(3);
  recorded->mark_uploading();
  controller.add_screencast(recorded);
  EXPECT_EQ(ids(controller.screencasts()), (std::vector<std::string>{"3", "2"}));
  EXPECT_EQ(controller.screencasts()[0], recorded);
  loop.run_until_idle();
  answer_thumb(true, "https://t/old.png");  // the fetched copy's request: no longer polled
  EXPECT_EQ(fetched->big_thumbnail_image_url(), "");
  answer_thumb(true, "https://t/3.png");
  EXPECT_EQ(recorded->big_thumbnail_image_url(), "https://t/3.png");
}

#if QUORBLY_SEQUENCE_CHECKS_ENABLED
// The list belongs to the main thread: the recorder's thread hops there first. A call straight
// from another thread stops a debug build at once, naming the call.
using ScreencastsControllerDeathTest = ScreencastsControllerTest;

TEST_F(ScreencastsControllerDeathTest, AddingFromTheCaptureThreadAbortsWithAClearMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto recorded = screencast(3);
  EXPECT_DEATH(std::thread([&] { controller.add_screencast(recorded); }).join(),
               "Thread check failed: .*ScreencastsController::add_screencast.* was called on "
               "thread .*, but its object is bound to thread");
}
#endif

TEST_F(ScreencastsControllerTest, DeletingRemovesThatObjectAndAsksTheService) {
  auto kept = screencast(1, "t");
  auto removed = screencast(7, "t");
  reload({removed, kept});
  controller.delete_(screencast(1, "t"));  // an equal copy is not in the list
  EXPECT_EQ(controller.screencasts().size(), 2u);
  EXPECT_TRUE(client.deletes.empty());

  controller.delete_(removed);
  EXPECT_EQ(ids(controller.screencasts()), std::vector<std::string>{"1"});
  ASSERT_EQ(client.deletes.size(), 1u);
  EXPECT_EQ(client.deletes[0].first, "7");
  client.deletes[0].second(false);
  EXPECT_EQ(log.logs(), std::vector<std::string>{"Problem deleting screencast 7"});
  EXPECT_EQ(controller.screencasts().size(), 1u);  // not undone
}

// A failed recording that reached the web service is deleted there too; one that never got an
// id there leaves the list alone.
TEST_F(ScreencastsControllerTest, ACrashedScreencastIsDeletedOnTheServiceWhenItHasAnId) {
  auto reached = screencast(4);
  auto never_reached = std::make_shared<Screencast>();
  reload({reached, never_reached});
  reached->mark_crashed();
  never_reached->mark_crashed();

  controller.delete_(never_reached);
  EXPECT_EQ(ids(controller.screencasts()), std::vector<std::string>{"4"});
  EXPECT_TRUE(client.deletes.empty());

  controller.delete_(reached);
  EXPECT_TRUE(controller.screencasts().empty());
  ASSERT_EQ(client.deletes.size(), 1u);
  EXPECT_EQ(client.deletes[0].first, "4");
}

// Polls of a screencast without a thumbnail, answered "none yet", wait 1 s, then twice as long
// each time, up to a minute.
TEST_F(ScreencastsControllerTest, ARecordingsThumbnailIsAskedForWithWaitsDoublingToAMinute) {
  auto recorded = screencast(5);
  recorded->mark_uploading();
  controller.add_screencast(recorded);
  EXPECT_TRUE(client.thumbs.empty());  // queued
  loop.run_until_idle();
  ASSERT_EQ(client.thumbs.size(), 1u);
  EXPECT_EQ(waits(9), (std::vector<double>{1, 2, 4, 8, 16, 32, 60, 60, 60}));

  // Uploaded by now, still without a thumbnail: asked for on, a minute apart.
  recorded->mark_uploaded();  // the state's change starts the waits afresh
  loop.run_until_idle();
  answer_thumb(true, std::nullopt);  // the request under way then: its answer no longer counts
  EXPECT_EQ(waits(3), (std::vector<double>{1, 2, 4}));
  answer_thumb(true, "https://t/5.png");
  EXPECT_EQ(recorded->big_thumbnail_image_url(), "https://t/5.png");
  loop.advance(seconds(600));
  EXPECT_TRUE(client.thumbs.empty());
}

TEST_F(ScreencastsControllerTest, AThumbnailFoundWhileUploadingEndsThePolling) {
  auto recorded = screencast(5);
  recorded->mark_uploading();
  controller.add_screencast(recorded);
  loop.run_until_idle();
  answer_thumb(false, std::nullopt);  // failed: tried again too
  loop.advance(seconds(1.0));
  answer_thumb(true, "https://t/5.png");
  EXPECT_EQ(recorded->big_thumbnail_image_url(), "https://t/5.png");
  loop.advance(seconds(600));
  EXPECT_TRUE(client.thumbs.empty());  // done, although still uploading
}

// A fetched screencast without a thumbnail (one nobody here is finishing: an earlier run's
// recording cut off, say) is asked about for a minute only, unless it starts uploading here.
TEST_F(ScreencastsControllerTest, AFetchedScreencastWithoutAThumbnailIsAskedAboutForAMinute) {
  auto cut_off = screencast(8);
  auto resumed = screencast(9);
  reload({cut_off, resumed});
  ASSERT_EQ(client.thumbs.size(), 2u);
  answer_thumb(true, std::nullopt);
  answer_thumb(true, std::nullopt);
  resumed->mark_uploading();  // this application takes it up again
  loop.run_until_idle();
  std::map<std::string, int> polls;
  for (int second = 0; second < 600; ++second) {
    while (!client.thumbs.empty()) {
      ++polls[client.thumbs.front().first];
      answer_thumb(true, std::nullopt);
    }
    loop.advance(seconds(1));
  }
  EXPECT_EQ(polls["8"], 6);          // after 1, 2, 4, 8, 16 and 32 s; then no more
  EXPECT_EQ(polls["9"], 1 + 6 + 8);  // at once, then 1 to 32 s apart, then a minute apart
}

TEST_F(ScreencastsControllerTest, AnUploadedScreencastWithAThumbnailIsNotPolled) {
  controller.add_screencast(screencast(1, "https://t/1.png"));
  loop.advance(seconds(5));
  EXPECT_TRUE(client.thumbs.empty());
  auto without = screencast(2);
  controller.add_screencast(without);
  loop.run_until_idle();
  EXPECT_EQ(client.thumbs.size(), 1u);
}

TEST_F(ScreencastsControllerTest, PollingStopsWhenTheScreencastLeavesTheList) {
  auto s = screencast(5);
  controller.add_screencast(s);
  loop.run_until_idle();
  answer_thumb(true, std::nullopt);
  controller.delete_(s);
  loop.advance(seconds(10));
  EXPECT_TRUE(client.thumbs.empty());

  // A reply that comes after the screencast left is not applied.
  auto other = screencast(6);
  controller.add_screencast(other);
  loop.run_until_idle();
  ASSERT_EQ(client.thumbs.size(), 1u);
  controller.delete_(other);
  answer_thumb(true, "https://t/6.png");
  EXPECT_EQ(other->big_thumbnail_image_url(), "");
}

TEST_F(ScreencastsControllerTest, PollingStopsWhenAReloadEmptiesTheList) {
  auto s = screencast(5);
  controller.add_screencast(s);
  loop.run_until_idle();
  answer_thumb(true, std::nullopt);
  reload({screencast(1, "t")});
  loop.advance(seconds(10));
  EXPECT_TRUE(client.thumbs.empty());
}

TEST_F(ScreencastsControllerTest, PollingStopsWhenTheScreencastCrashes) {
  auto s = screencast(5);
  s->mark_uploading();
  controller.add_screencast(s);
  loop.run_until_idle();
  answer_thumb(true, std::nullopt);
  s->mark_crashed();
  loop.advance(seconds(10));
  EXPECT_TRUE(client.thumbs.empty());
  EXPECT_EQ(controller.screencasts().size(), 1u);  // still listed
}

TEST_F(ScreencastsControllerTest, PollingStopsWhenTheUserSignsOut) {
  auto s = screencast(5);
  controller.add_screencast(s);
  loop.run_until_idle();
  answer_thumb(true, std::nullopt);
  platform::core::post(UserLoggedOut);
  loop.advance(seconds(10));
  EXPECT_TRUE(client.thumbs.empty());
  EXPECT_EQ(controller.screencasts().size(), 1u);  // the list is kept until the next sign-in
}

TEST_F(ScreencastsControllerTest, RequestsAnsweredAfterTheControllerIsGoneDoNothing) {
  std::vector<std::pair<std::string, ScreencastsClient::ThumbnailCallback>> pending;
  {
    ScreencastsController short_lived(client);
    short_lived.add_screencast(screencast(9));
    loop.run_until_idle();
    short_lived.refresh_screencasts();
    loop.run_until_idle();
  }
  ASSERT_FALSE(client.thumbs.empty());
  client.thumbs.back().second(true, "https://t/9.png");
  client.lists.back()(true, {screencast(1)});
  loop.advance(seconds(5));
}

}  // namespace
}  // namespace quorbly
