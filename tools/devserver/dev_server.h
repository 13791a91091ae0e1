#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/devserver/dev_store.h"
#include "tools/devserver/fault_plan.h"
#include "tools/devserver/file_writer.h"
#include "tools/devserver/request_journal.h"
#include "tools/devserver/route_table.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorbly::devserver {

class DevHttpServer;

struct DevServerOptions {
  int port = 5000;  // 0: any free port
  std::filesystem::path data_dir;
  std::string api_token;
  // How long a connection waits for its next request (its first included, so at least a
  // second); short, so that stop() is quick.
  std::chrono::seconds keep_alive{1};
  // How long a request's head or body may go without a byte arriving; short, so that slow
  // clients give their worker back soon.
  std::chrono::milliseconds read_timeout{3000};
  // How long a request may wait for its bytes in all, head and body: a client that sends a byte
  // now and then is let go after it.
  std::chrono::milliseconds request_budget{30000};
  // Connections served at one time, each on a thread of its own; more wait until one is free.
  // Delay faults never hold the last quarter of them (at most 8), so that the development routes
  // are always served.
  int workers = 256;
  // The longest body of a chunk upload (a chunk is a few megabytes), and of any other request.
  // A longer one is refused with 413 before it is read.
  std::size_t max_upload_bytes = 64 << 20;
  std::size_t max_body_bytes = 1 << 20;
  // One line per request on standard output, once answered: the time on the steady clock in
  // seconds (CLOCK_MONOTONIC, which the benchmarks read too), method, path, status, and for a
  // chunk's upload "chunk <number>", with "final" after the last chunk's.
  bool log_requests = true;
  std::shared_ptr<FileWriter> file_writer;  // how data files are written; none: durably
  RequestJournal::Limits journal_limits;
  // The version the update feed names by default; empty: the version built with this server.
  std::string app_version;
};

// The local development web service: every request of the application's web service and chunk
// upload clients, on plain HTTP on 127.0.0.1, with its data in a folder. Tests can make it fail
// requests (FaultPlan, or POST /__dev/faults), read what it received (RequestJournal, or GET
// /__dev/requests, with secrets masked) and stop and start it on the same port. The /__dev/
// routes answer only requests addressed to its own loopback address that no web page sent.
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

  int port() const { return port_; }
  std::string base_url() const;
  FaultPlan& faults() { return faults_; }
  RequestJournal& journal() { return journal_; }
  DevStore& store() { return store_; }

  // Serves further routes (such as a stand-in of another service) from the same server, ahead of
  // its own. Call before start().
  using RouteInstaller = std::function<void(httplib::Server& server)>;
  void add_routes(RouteInstaller installer);

  // What GET /updates/feed.json answers (JSON text, served as it is). By default it names the
  // version being developed (`DevServerOptions::app_version`), so a development build finds no
  // update; POST /__dev/update_feed offers another version, DELETE goes back to the default.
  void set_update_feed(std::string body);
  void reset_update_feed();

  // The most chunk uploads under way at one time since the last reset.
  int most_uploads_in_flight() const { return most_uploads_in_flight_; }
  void reset_upload_count() { most_uploads_in_flight_ = uploads_in_flight_.load(); }

 private:
  using Captures = RouteTable::Captures;
  using Handler = void (DevServer::*)(const httplib::Request&, httplib::Response&, const Captures&);
  // Who may use a route: the application's clients and pages (which faults can fail), or local
  // development tools only.
  enum class Access { service, development };
  struct Route {
    const char* method;
    const char* pattern;
    Handler handler;
    Access access;
  };
  static const std::vector<Route>& routes();
  RouteTable make_route_table();

  // The web service.
  void authenticate(const httplib::Request&, httplib::Response&, const Captures&);
  void create_user(const httplib::Request&, httplib::Response&, const Captures&);
  void authenticate_with_google(const httplib::Request&, httplib::Response&, const Captures&);
  void list_screencasts(const httplib::Request&, httplib::Response&, const Captures&);
  void create_screencast(const httplib::Request&, httplib::Response&, const Captures&);
  void show_screencast(const httplib::Request&, httplib::Response&, const Captures&);
  void delete_screencast(const httplib::Request&, httplib::Response&, const Captures&);
  void done_recording(const httplib::Request&, httplib::Response&, const Captures&);
  void upload_chunk(const httplib::Request&, httplib::Response&, const Captures&);
  void create_sso_token(const httplib::Request&, httplib::Response&, const Captures&);
  void render_email(const httplib::Request&, httplib::Response&, const Captures&);
  void deliver_email(const httplib::Request&, httplib::Response&, const Captures&);
  // Pages.
  void thumbnail(const httplib::Request&, httplib::Response&, const Captures&);
  void watch_page(const httplib::Request&, httplib::Response&, const Captures&);
  void update_feed(const httplib::Request&, httplib::Response&, const Captures&);
  // Development controls.
  void add_faults(const httplib::Request&, httplib::Response&, const Captures&);
  void clear_faults(const httplib::Request&, httplib::Response&, const Captures&);
  void list_requests(const httplib::Request&, httplib::Response&, const Captures&);
  void clear_requests(const httplib::Request&, httplib::Response&, const Captures&);
  void refuse(const httplib::Request&, httplib::Response&, const Captures&);
  void offer_update(const httplib::Request&, httplib::Response&, const Captures&);
  void withdraw_update(const httplib::Request&, httplib::Response&, const Captures&);

  // True when the request carries the application's token (in the form its clients send);
  // otherwise answers 401.
  bool is_api_client(const httplib::Request& request, httplib::Response& response) const;
  bool is_upload_client(const httplib::Request& request, httplib::Response& response) const;
  // The signed-in user named by the User-Agent's user_auth; otherwise answers 401.
  std::optional<std::int64_t> signed_in(const httplib::Request& request,
                                        httplib::Response& response) const;
  // Whether the request came from a local tool: addressed to this server's loopback address, and
  // not sent by a web page (which a browser marks with Origin).
  bool is_local_tool(const httplib::Request& request) const;

  std::unique_ptr<DevHttpServer> make_server();
  // Answers a request whose body cannot be taken (too long, or of no stated length) before the
  // body is read; true when it did.
  bool refuse_body(const httplib::Request& request, httplib::Response& response) const;
  // Finds the route of a request and runs it.
  void dispatch(const httplib::Request& request, httplib::Response& response);
  // Applies a fault to the request; true when the request has been answered by it.
  bool apply_fault(const httplib::Request& request, httplib::Response& response);
  void finish(const httplib::Request& request, const httplib::Response& response);
  bool pause(std::chrono::milliseconds duration);  // false when the server stopped meanwhile
  // A delay fault holds its worker, but never the last few: the development routes (clearing the
  // faults among them) always find one free. False, at once, when no more may be held. Clearing
  // the faults lets every held request go on.
  bool hold_for_delay(std::chrono::milliseconds duration);
  int most_held_by_delays() const;
  void release_delays();
  bool listen(std::string* error);
  void upload_started();
  void upload_ended();

  DevServerOptions options_;
  DevStore store_;
  FaultPlan faults_;
  RequestJournal journal_;
  const RouteTable route_table_;
  std::vector<RouteInstaller> extra_routes_;
  std::atomic<int> port_{0};

  mutable std::mutex mutex_;
  std::optional<std::string> update_feed_;  // guarded by mutex_
  std::condition_variable changed_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  bool stopped_for_good_ = false;
  int held_by_delays_ = 0;             // guarded by mutex_
  std::uint64_t delays_released_ = 0;  // guarded by mutex_; grows at each clearing of the faults
  std::thread refusal_;
  std::atomic<int> uploads_in_flight_{0};
  std::atomic<int> most_uploads_in_flight_{0};
  bool store_open_ = false;
};

}  // namespace quorbly::devserver
