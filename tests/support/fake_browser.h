#pragma once

// Header-only: a test that uses it links cpp-httplib.
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorbly::test_support {

// Stands in for the user's web browser in OAuth 2 sign-in tests: opening an address fetches it
// on a thread of its own and follows redirects (plain http on loopback only), as a browser would
// after the user approved the sign-in. What it visited and the last page are kept.
class FakeBrowser {
 public:
  FakeBrowser() = default;
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;
  ~FakeBrowser() { wait(); }

  // Returns at once, as a browser does.
  bool open(const std::string& url) {
    wait();
    thread_ = std::thread([this, url] { follow(url); });
    return true;
  }

  // Waits until the browser has finished following the address it was given.
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

  std::vector<std::string> visited() const {
    std::lock_guard lock(mutex_);
    return visited_;
  }
  int last_status() const {
    std::lock_guard lock(mutex_);
    return last_status_;
  }
  std::string last_page() const {
    std::lock_guard lock(mutex_);
    return last_page_;
  }

  // Fetches one address without following redirects: status and Location (or body).
  static std::pair<int, std::string> fetch(const std::string& url, std::string* body = nullptr) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos || url.compare(0, scheme_end, "http") != 0) return {0, {}};
    auto path_start = url.find('/', scheme_end + 3);
    std::string origin = url.substr(0, path_start);
    std::string path = path_start == std::string::npos ? "/" : url.substr(path_start);
    httplib::Client client(origin);
    client.set_follow_location(false);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(10, 0);
    auto result = client.Get(path.c_str());
    if (!result) return {0, {}};
    if (body) *body = result->body;
    return {result->status, result->get_header_value("Location")};
  }

 private:
  void follow(std::string url) {
    for (int hop = 0; hop < 10 && !url.empty(); ++hop) {
      std::string body;
      auto [status, location] = fetch(url, &body);
      std::lock_guard lock(mutex_);
      visited_.push_back(url);
      last_status_ = status;
      last_page_ = body;
      if (status < 300 || status >= 400) return;
      url = location;
    }
  }

  mutable std::mutex mutex_;
  std::vector<std::string> visited_;
  int last_status_ = 0;
  std::string last_page_;
  std::thread thread_;
};

}  // namespace quorbly::test_support
