#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/devserver/dev_store.h"
#include "tools/devserver/fault_plan.h"
#include "tools/devserver/request_journal.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorbly::devserver {

struct DevServerOptions {
  int port = 5000;  // 0: any free port
  std::filesystem::path data_dir;
  std::string api_token;
  // How long a connection waits for its next request (its first included, so at least a
  // second); short, so that stop() is quick.
  std::chrono::seconds keep_alive{1};
  bool log_requests = true;  // one line per request on standard output (method, path, status)
};

// The local development web service: every request of the application's web service and chunk
// upload clients, on plain HTTP on 127.0.0.1, with its data in a folder. Tests can make it fail
// requests (FaultPlan, or POST /__dev/faults), read what it received (RequestJournal, or GET
// /__dev/requests) and stop and start it on the same port.
class DevServer {
 public:
  explicit DevServer(DevServerOptions options);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Opens the data folder, binds and serves on a thread of its own. False with the reason.
  bool start(std::string* error = nullptr);
  void stop();
  bool is_running() const;
  // Stops serving until the next start() (tests use it to make the host unreachable).
  void halt();
  // Stops listening now and listens again on the same port once the time has passed.
  void refuse_for(std::chrono::milliseconds duration);
  // Blocks until stop() (or a signal handler calling stop()) ends serving for good.
  void wait();

  int port() const { return port_; }
  std::string base_url() const;
  FaultPlan& faults() { return faults_; }
  RequestJournal& journal() { return journal_; }
  DevStore& store() { return store_; }

  // Serves further routes (such as a stand-in of another service) from the same server. Call
  // before start().
  using RouteInstaller = std::function<void(httplib::Server& server)>;
  void add_routes(RouteInstaller installer);

  // The most chunk uploads under way at one time since the last reset.
  int most_uploads_in_flight() const { return most_uploads_in_flight_; }
  void reset_upload_count() { most_uploads_in_flight_ = uploads_in_flight_.load(); }

 private:
  std::unique_ptr<httplib::Server> make_server();
  void install_api_routes(httplib::Server& server);
  void install_page_routes(httplib::Server& server);
  void install_control_routes(httplib::Server& server);
  // The route's handler, unless a fault answers in its place.
  std::function<void(const httplib::Request&, httplib::Response&)> with_faults(
      std::function<void(const httplib::Request&, httplib::Response&)> handler);
  // Applies a fault to the request; true when the request has been answered by it.
  bool apply_fault(const httplib::Request& request, httplib::Response& response);
  void finish(const httplib::Request& request, const httplib::Response& response);
  std::string own_base_url(const httplib::Request& request) const;
  bool pause(std::chrono::milliseconds duration);  // false when the server stopped meanwhile
  bool listen(std::string* error);
  void upload_started();
  void upload_ended();

  DevServerOptions options_;
  DevStore store_;
  FaultPlan faults_;
  RequestJournal journal_;
  std::vector<RouteInstaller> extra_routes_;
  std::atomic<int> port_{0};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  bool stopped_for_good_ = false;
  std::thread refusal_;
  std::atomic<int> uploads_in_flight_{0};
  std::atomic<int> most_uploads_in_flight_{0};
  bool store_open_ = false;
};

}  // namespace quorbly::devserver
