#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/curl_handles.h"
#include "platform/net/http_request.h"
#include "platform/net/http_response.h"

namespace platform::net {

// The one network thread of the process: every HTTP exchange runs on it through libcurl's multi
// interface. Callbacks run on the network thread; callers move results to their own queues.
class NetworkThread {
 public:
  // Bytes sent since the previous report: of the files of a multipart body (so the reports of
  // one upload add up to the size of its files), of the whole body otherwise.
  using Progress = std::function<void(std::int64_t sent)>;
  using Completion = std::function<void(HttpResponse response)>;

  NetworkThread();
  ~NetworkThread();  // stops the thread; exchanges still running end without their callbacks
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  static NetworkThread& shared();

  struct Transfer;  // one exchange in flight (defined with the thread's code)

  // Starts the exchange. The completion is called exactly once (unless the thread is stopped
  // first), also for a request refused before it was sent.
  void perform(HttpRequest request, Progress progress, Completion completion);
  // Runs the exchange and waits for it on the calling thread (never the network thread).
  HttpResponse perform_blocking(HttpRequest request);

 private:
  void run();
  void start_transfer(std::unique_ptr<Transfer> transfer);
  void finish_transfer(CURL* easy, CURLcode result);

  CurlMulti multi_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Transfer>> running_;  // network thread only
  std::thread thread_;
};

}  // namespace platform::net
