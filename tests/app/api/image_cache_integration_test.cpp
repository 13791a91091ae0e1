/*
 * Exercises ImageCache against a local HTTP server. The server offers generated 32 by 18 PNG
 * thumbnails chosen by a number in the path, an HTML page, a 404, and two images too large for
 * limited caches. loads_ counts the requests that reach the thumbnail, HTML and 404 routes. The
 * tests check that successes are kept and failures are not, and that Limits refuse bad addresses,
 * big images and slow loads. They also check that count and byte limits drop earlier entries, and
 * that lookups from many threads end with one entry per address.
 */
#include "app/api/image_cache.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>

#include "app/lib/config.h"
#include "tests/platform/net/local_server.h"
#include "tools/devserver/png_image.h"

namespace quorbly::testing {
namespace {

class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = local_.server();
    s.Get(R"(/thumbs/(\d+)\.png)", [this](const httplib::Request& request,
                                          httplib::Response& response) {
      // Counted; the huge and large routes are not, so loads_ shows only requests to this route
      // and the two failing ones.
      ++loads_;
      // The number in the path seeds the thumbnail, so each number is its own address and its own
      // entry.
      const int seed = std::stoi(request.matches[1]);
      response.set_content(devserver::PngImage::thumbnail(32, 18, seed).encode(), "image/png");
    });
    s.Get("/not-an-image", [this](const httplib::Request&, httplib::Response& response) {
      ++loads_;
      response.set_content("<html></html>", "text/html");
    });
    s.Get("/huge.png", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(devserver::PngImage(20000, 2).encode(), "image/png");
    });
    s.Get("/large.png", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(devserver::PngImage(600, 600).encode(), "image/png");
    });
    s.Get("/missing.png", [this](const httplib::Request&, httplib::Response& response) {
      ++loads_;
      response.status = 404;
    });
    ASSERT_GT(local_.start(), 0);
    base_ = "http://127.0.0.1:" + std::to_string(local_.port());
  }

  LocalServer local_;
  std::string base_;
  std::atomic<int> loads_{0};
};

TEST_F(ImageCacheTest, TheSameAddressIsLoadedOnce) {
  ImageCache cache;
  auto first = cache.get_image(base_ + "/thumbs/1.png");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->format, "png");
  EXPECT_EQ(first->width, 32);
  EXPECT_EQ(first->height, 18);
  auto again = cache.get_image(base_ + "/thumbs/1.png");
  // A hit gives the same result as the first load without reaching the server again.
  EXPECT_EQ(again, first);
  EXPECT_EQ(loads_, 1);
}

TEST_F(ImageCacheTest, FailedLoadsAreNotStoredAndAreTriedAgain) {
  ImageCache cache;
  EXPECT_FALSE(cache.get_image(base_ + "/missing.png"));
  EXPECT_FALSE(cache.get_image(base_ + "/missing.png"));
  EXPECT_FALSE(cache.get_image(base_ + "/not-an-image"));
  // Three lookups, three loads: neither the 404 nor the HTML reply was kept.
  EXPECT_EQ(loads_, 3);
  EXPECT_EQ(cache.cached_images(), 0u);
}

// Plain http to another computer is refused before any lookup. The "other computer" is a name
// under .localhost: were it ever sent, it would reach this test's own server (the network library
// resolves such names to the loopback address itself) and the image would load.
TEST_F(ImageCacheTest, OnlyHttpAddressesWithinTheLimits) {
  ImageCache::Limits limits;
  // A 100000-byte limit, under which neither huge.png nor large.png may be kept.
  limits.max_image_bytes = 100000;
  ImageCache cache(limits);
  for (const std::string& address :
       {std::string(), std::string("not a url"), std::string("file:///etc/passwd"),
        std::string("ftp://127.0.0.1/x.png"), base_ + "/huge.png", base_ + "/large.png",
        "http://remote.localhost:" + std::to_string(local_.port()) + "/thumbs/1.png"}) {
    EXPECT_FALSE(cache.get_image(address)) << address;
  }
  EXPECT_EQ(cache.cached_images(), 0u);
  EXPECT_EQ(loads_, 0);
}

// The server answers with a good image, but only once the cache has given up (or after ten
// seconds): a cache without a time limit would wait for it and keep it.
TEST_F(ImageCacheTest, ASlowServerIsGivenUpOn) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  local_.server().Get("/slow.png", [release](const httplib::Request&, httplib::Response& r) {
    // The reply waits until release is set or ten seconds pass. release is held by shared_ptr, so
    // it outlives the test should the handler still be waiting.
    testing::wait_until([&release] { return release->load(); }, std::chrono::seconds(10));
    r.set_content(devserver::PngImage::thumbnail(32, 18, 1).encode(), "image/png");
  });
  ImageCache::Limits limits;
  limits.load_timeout = std::chrono::milliseconds(300);
  ImageCache cache(limits);
  EXPECT_FALSE(cache.get_image(base_ + "/slow.png"));
  *release = true;
  EXPECT_EQ(cache.cached_images(), 0u);
}

TEST_F(ImageCacheTest, TheCacheIsBounded) {
  ImageCache::Limits limits;
  limits.max_cached_images = 3;
  ImageCache cache(limits);
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(cache.get_image(base_ + "/thumbs/" + std::to_string(i) + ".png"));
  EXPECT_EQ(cache.cached_images(), 3u);
  EXPECT_EQ(loads_, 5);
  // With room for three, thumbnails 3, 4 and 5 remain after five loads, so 5 is a hit and 1 must
  // be loaded again.
  cache.get_image(base_ + "/thumbs/5.png");  // still there
  EXPECT_EQ(loads_, 5);
  cache.get_image(base_ + "/thumbs/1.png");  // dropped first, loaded again
  EXPECT_EQ(loads_, 6);

  ImageCache::Limits by_size;
  // Room for twice the encoded size of one thumbnail; after four loads two remain.
  by_size.max_cached_bytes = 2 * devserver::PngImage::thumbnail(32, 18, 1).encode().size();
  ImageCache small(by_size);
  for (int i = 1; i <= 4; ++i)
    small.get_image(base_ + "/thumbs/" + std::to_string(i) + ".png");
  EXPECT_EQ(small.cached_images(), 2u);
}

TEST_F(ImageCacheTest, ManyThreadsAtOnce) {
  ImageCache cache;
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // (t + i) % 4 spreads 40 lookups over four addresses; thread 3, for example, asks for 3,
        // 0, 1, 2, 3.
        if (cache.get_image(base_ + "/thumbs/" + std::to_string((t + i) % 4) + ".png")) ++found;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  // All 40 lookups succeed, and only one entry per address remains.
  EXPECT_EQ(found, 40);
  EXPECT_EQ(cache.cached_images(), 4u);
}

}  // namespace
}  // namespace quorbly::testing
