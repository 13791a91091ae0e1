#include "app/controllers/screencasts_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/models/screencast.h"
#include "tests/app/api/web_service_fixture.h"

namespace quorbly {
namespace {

// The list with the application's web service client against the development server.
class ScreencastsControllerIntegrationTest : public test_support::WebServiceTest {
 protected:
  void SetUp() override {
    WebServiceTest::SetUp();
    list_ = std::make_unique<ScreencastsController>(*api_);
  }
  void TearDown() override {
    list_.reset();
    WebServiceTest::TearDown();
  }

  // The signed-in user's list, reloaded from the server.
  void reload() {
    list_->refresh_screencasts();
    ASSERT_TRUE(loop_.run_until([&] { return !list_->is_refreshing(); }));
  }

  std::string create_screencast(std::int64_t user) {
    auto id = server_->store().create_screencast(user, server_->base_url()).value["id"];
    return std::to_string(id.get<std::int64_t>());
  }

  bool on_service(std::int64_t user, const std::string& id) {
    return server_->store().screencast(user, id, server_->base_url()).has_value();
  }

  std::unique_ptr<ScreencastsController> list_;
};

// A failed recording that reached the service is deleted there too, so that its watch page no
// longer shows it and the next sign-in does not bring it back.
TEST_F(ScreencastsControllerIntegrationTest, DeletingACrashedScreencastDeletesItOnTheService) {
  const std::int64_t user = server_->store().user_for_token(sign_in()).value_or(0);
  const std::string kept = create_screencast(user);
  const std::string crashed = create_screencast(user);  // listed first: the newest
  reload();
  ASSERT_EQ(list_->count(), 2u);
  auto listed = list_->screencast_at(0);
  ASSERT_EQ(listed->id(), crashed);
  listed->mark_crashed();

  list_->delete_(listed);
  request_to("DELETE", "/api/screencasts/" + crashed);
  EXPECT_FALSE(on_service(user, crashed));
  EXPECT_TRUE(on_service(user, kept));
  reload();
  ASSERT_EQ(list_->count(), 1u);
  EXPECT_EQ(list_->screencast_at(0)->id(), kept);
}

// One the service never created (no id) leaves the list and nothing is sent.
TEST_F(ScreencastsControllerIntegrationTest, ACrashedScreencastWithoutAnIdIsRemovedLocallyAlone) {
  sign_in();
  auto never_reached = std::make_shared<Screencast>();
  never_reached->mark_crashed();
  list_->add_screencasts({never_reached});
  list_->delete_(never_reached);
  EXPECT_EQ(list_->count(), 0u);
  loop_.run_until_idle();
  for (const auto& request : received())
    EXPECT_NE(request.method, "DELETE") << request.path;
}

}  // namespace
}  // namespace quorbly
