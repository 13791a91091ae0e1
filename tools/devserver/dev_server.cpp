#include "tools/devserver/dev_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/core/json_text.h"
#include "tools/devserver/dev_http_server.h"
#include "tools/devserver/email_renderer.h"
#include "tools/devserver/form_decoder.h"
#include "tools/devserver/utf8_text.h"

namespace quorbly::devserver {

using nlohmann::json;

namespace {

constexpr const char* kJson = "application/json";
// regex_match must cover the whole path, and the id is any run without a slash. For example,
// /api/screencasts/abc/video_chunks.json matches, but the same path with a trailing slash does
// not.
const std::regex kUploadPath(R"(/api/screencasts/[^/]+/video_chunks\.json)");
// The deepest nesting a JSON body may have.
constexpr int kMaxJsonDepth = 16;

void reply(httplib::Response& response, int status, const json& body) {
  response.status = status;
  // Texts are checked or escaped on the way in; should a byte that is not UTF-8 still be found,
  // it is replaced rather than failing the reply.
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

void reply_error(httplib::Response& response, int status, const std::string& text) {
  reply(response, status, {{"error", text}});
}

// Answers with the outcome's value, or with its failure.
void reply_outcome(httplib::Response& response, const StoreOutcome& outcome) {
  if (outcome.ok()) {
    reply(response, 200, outcome.value);
  } else {
    reply_error(response, outcome.status, outcome.error);
  }
}

// A missing key (defaulted to null) or a non-string value becomes an empty string. For example,
// {"email": 5} reaches the store as "".
std::string value_text(const json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

bool is_upload(const httplib::Request& request) {
  return request.method == "POST" && std::regex_match(request.path, kUploadPath);
}

// These methods get a Content-Length of 0 from the pre-routing handler when they name no body, so
// httplib does not wait for one.
bool expects_body(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Whether every key and text of decoded parameters is UTF-8.
bool is_text(const json& value) {
  if (value.is_string()) return Utf8Text::is_valid(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (!Utf8Text::is_valid(key) || !is_text(member)) return false;
    }
  } else if (value.is_array()) {
    for (const auto& member : value) {
      if (!is_text(member)) return false;
    }
  }
  return true;
}

// The form parameters of a request: its body for form posts, its query otherwise. None after
// answering 400 when they cannot be read or are not UTF-8 text.
std::optional<json> parameters(const httplib::Request& request, httplib::Response& response) {
  std::optional<json> decoded;
  // rfind at position 0 is a prefix test, so a value with a charset suffix still counts as a form
  // post. Every other type, multipart included, takes its parameters from the query.
  if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
    decoded = FormDecoder::decode(request.body);
  } else {
    // A target without '?' has no parameters and yields an empty object, not a failure.
    const size_t question = request.target.find('?');
    decoded = question == std::string::npos
                  ? json::object()
                  : FormDecoder::decode(request.target.substr(question + 1));
  }
  // An empty result from FormDecoder is answered as too deep a nesting.
  if (!decoded) {
    reply_error(response, 400, "The parameters are nested too deeply");
  } else if (!is_text(*decoded)) {
    reply_error(response, 400, "The parameters are not UTF-8 text");
    // Cleared so the caller sees no parameters and knows the 400 has already been written.
    decoded.reset();
  }
  return decoded;
}

// The JSON body of a development request; none after answering 400 when it cannot be read.
std::optional<json> json_body(const httplib::Request& request, httplib::Response& response) {
  // An empty body counts as {}, so a route's defaults apply. For example, POST /__dev/refuse with
  // no body refuses for 1000 ms.
  if (request.body.empty()) return json::object();
  // A body that fails to parse or exceeds kMaxJsonDepth comes back as a discarded value rather
  // than throwing.
  auto body = platform::core::parse_json(request.body, kMaxJsonDepth);
  if (body.is_discarded()) {
    reply_error(response, 400, "The body is not JSON or is nested too deeply");
    return std::nullopt;
  }
  return body;
}

}  // namespace

// store_ and journal_ read options_ after it has been moved in, which the language allows only if
// options_ is declared before them. route_table_'s handlers capture this.
DevServer::DevServer(DevServerOptions options)
    : options_(std::move(options)),
      store_(options_.data_dir, options_.file_writer),
      journal_(options_.journal_limits),
      route_table_(make_route_table()) {}

// Stopping here ends the server thread and any refusal thread, both of which use this object,
// before its members are destroyed.
DevServer::~DevServer() {
  stop();
}

void DevServer::add_routes(RouteInstaller installer) {
  extra_routes_.push_back(std::move(installer));
}

// Uses the bound port, so links that routes build point back at this server, even when it chose a
// free port itself.
std::string DevServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

bool DevServer::is_running() const {
  std::lock_guard lock(mutex_);
  return server_ != nullptr;
}

// Clearing the stop mark lets a stopped server start again. listen alone never does that, which
// keeps a refusal thread from reviving a server after stop.
bool DevServer::start(std::string* error) {
  {
    std::lock_guard lock(mutex_);
    stopped_for_good_ = false;
  }
  return listen(error);
}

bool DevServer::listen(std::string* error) {
  std::lock_guard lock(mutex_);
  // An already running server counts as success, so a repeated call is harmless.
  if (server_) return true;
  if (stopped_for_good_) return false;
  // The store is opened once, on the first listen. If opening fails, store_open_ stays false and
  // the next call tries again.
  if (!store_open_) {
    if (!store_.open(error)) return false;
    store_open_ = true;
  }
  auto server = make_server();
  // Once a port has been bound it is reused, so a server that comes back after a refusal keeps its
  // address. An options_.port of 0 asks for any free port the first time.
  const int wanted = port_ ? port_.load() : options_.port;
  int bound = -1;
  if (wanted == 0) {
    bound = server->bind_to_any_port("127.0.0.1");
  } else if (server->bind_to_port("127.0.0.1", wanted)) {
    bound = wanted;
  }
  // bind_to_any_port returns -1 on failure, and a failed fixed bind leaves bound at -1, so both
  // cases land here.
  if (bound <= 0) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(wanted);
    return false;
  }
  server->widen_backlog();
  port_ = bound;
  // The thread gets a raw pointer while server_ keeps ownership. halt joins the thread before the
  // server it points to is destroyed.
  httplib::Server* raw = server.get();
  server_ = std::move(server);
  thread_ = std::thread([raw] { raw->listen_after_bind(); });
  // Waits until the server accepts requests, so a caller can use base_url as soon as this returns
  // true.
  while (!raw->is_running())
    std::this_thread::yield();
  return true;
}

// The server and its thread are taken out under the lock, then stopped and joined outside it.
// Workers winding down may lock mutex_ themselves, for example in hold_for_delay or update_feed.
void DevServer::halt() {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    server = std::move(server_);
    thread = std::move(thread_);
  }
  if (server) {
    server->stop();
    thread.join();
  }
}

// Order matters. Marking the stop and notifying first wakes held delays and ends a refusal's pause
// early, so halt and the join below do not wait out their durations.
void DevServer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_for_good_ = true;
  }
  changed_.notify_all();
  halt();
  std::thread refusal;
  {
    std::lock_guard lock(mutex_);
    refusal = std::move(refusal_);
  }
  if (refusal.joinable()) refusal.join();
  halt();  // in case the refusal restarted it just before it saw the stop
}

// Returns true when the whole duration passed, and false as soon as stop is called.
bool DevServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [this] { return stopped_for_good_; });
}

// A quarter of the workers, at least 1 and at most 8, are kept free of delays. For example, 4
// workers allow 3 held, 40 allow 32, and 1 worker allows none.
int DevServer::most_held_by_delays() const {
  const int workers = std::max(1, options_.workers);
  return workers - std::clamp(workers / 4, 1, 8);
}

// Returns false at once when the cap is reached. Otherwise it waits for the duration, for stop, or
// for release_delays. The generation snapshot means a release ends only holds that began before
// it.
bool DevServer::hold_for_delay(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  if (held_by_delays_ >= most_held_by_delays()) return false;
  ++held_by_delays_;
  const std::uint64_t generation = delays_released_;
  changed_.wait_for(lock, duration,
                    [&] { return stopped_for_good_ || delays_released_ != generation; });
  --held_by_delays_;
  return true;
}

// Called by clear_faults. Bumping the generation rather than resetting a flag releases every
// current hold without affecting later ones.
void DevServer::release_delays() {
  {
    std::lock_guard lock(mutex_);
    ++delays_released_;
  }
  changed_.notify_all();
}

// At most one refusal thread exists. A previous one is joined first, which can wait out its pause,
// and the lock is taken again only after the join, because that thread's halt and listen lock
// mutex_. The server is halted from this new thread rather than from the calling handler, which
// runs on one of the server's workers.
void DevServer::refuse_for(std::chrono::milliseconds duration) {
  std::thread previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::move(refusal_);
  }
  if (previous.joinable()) previous.join();
  std::lock_guard lock(mutex_);
  refusal_ = std::thread([this, duration] {
    halt();
    if (pause(duration)) listen(nullptr);
  });
}

// Counts an upload and raises the recorded peak. On failure compare_exchange_weak reloads most, so
// the loop ends once the stored peak is at least now. For example, with a peak of 2 and now at 3,
// the peak becomes 3.
void DevServer::upload_started() {
  const int now = ++uploads_in_flight_;
  int most = most_uploads_in_flight_;
  while (now > most && !most_uploads_in_flight_.compare_exchange_weak(most, now)) {
  }
}

// Paired with upload_started. dispatch calls it once the route has answered.
void DevServer::upload_ended() {
  --uploads_in_flight_;
}

// One static table serves every instance. Handlers are member pointers, bound to an instance in
// make_route_table. Each parenthesised group becomes captures[0], the screencast id or token.
const std::vector<DevServer::Route>& DevServer::routes() {
  static const std::vector<Route> table = {
      {"POST", "/api/sessions/authenticate", &DevServer::authenticate, Access::service},
      {"POST", "/api/sessions/create_user", &DevServer::create_user, Access::service},
      {"POST", "/api/sessions/authenticate_with_google", &DevServer::authenticate_with_google,
       Access::service},
      {"GET", "/api/screencasts", &DevServer::list_screencasts, Access::service},
      {"POST", "/api/screencasts", &DevServer::create_screencast, Access::service},
      {"GET", "/api/screencasts/([^/]+)", &DevServer::show_screencast, Access::service},
      {"DELETE", "/api/screencasts/([^/]+)", &DevServer::delete_screencast, Access::service},
      {"PUT", "/api/screencasts/([^/]+)/done_recording", &DevServer::done_recording,
       Access::service},
      {"POST", R"(/api/screencasts/([^/]+)/video_chunks\.json)", &DevServer::upload_chunk,
       Access::service},
      {"POST", "/api/sso_tokens", &DevServer::create_sso_token, Access::service},
      {"POST", "/api/emails", &DevServer::render_email, Access::service},
      {"POST", "/api/emails/deliver", &DevServer::deliver_email, Access::service},
      {"GET", "/thumbnails/([^/]+)", &DevServer::thumbnail, Access::service},
      {"GET", "/watch/([^/]+)", &DevServer::watch_page, Access::service},
      {"GET", R"(/updates/feed\.json)", &DevServer::update_feed, Access::service},
      {"POST", "/__dev/faults", &DevServer::add_faults, Access::development},
      {"DELETE", "/__dev/faults", &DevServer::clear_faults, Access::development},
      {"GET", "/__dev/requests", &DevServer::list_requests, Access::development},
      {"DELETE", "/__dev/requests", &DevServer::clear_requests, Access::development},
      {"POST", "/__dev/refuse", &DevServer::refuse, Access::development},
      {"POST", "/__dev/update_feed", &DevServer::offer_update, Access::development},
      {"DELETE", "/__dev/update_feed", &DevServer::withdraw_update, Access::development},
  };
  return table;
}

// Development routes answer 403 unless a local tool calls them, and never get injected faults.
// Service routes let apply_fault answer in their place first.
RouteTable DevServer::make_route_table() {
  RouteTable table;
  for (const Route& route : routes()) {
    const Handler handler = route.handler;
    if (route.access == Access::development) {
      table.add(route.method, route.pattern,
                [this, handler](const auto& request, auto& response, const Captures& captures) {
                  if (!is_local_tool(request)) {
                    return reply_error(response, 403, "Only local tools may use this route");
                  }
                  (this->*handler)(request, response, captures);
                });
    } else {
      table.add(route.method, route.pattern,
                [this, handler](const auto& request, auto& response, const Captures& captures) {
                  if (!apply_fault(request, response))
                    (this->*handler)(request, response, captures);
                });
    }
  }
  return table;
}

bool DevServer::is_local_tool(const httplib::Request& request) const {
  return !request.has_header("Origin") &&
         request.get_header_value("Host") == "127.0.0.1:" + std::to_string(port_);
}

// The number of workers is also the most connections served at once. The keep-alive is at least
// one second. httplib's payload limit is the larger of the two body limits, because refuse_body
// applies the limit that fits each route.
std::unique_ptr<DevHttpServer> DevServer::make_server() {
  ConnectionStream::Limits limits;
  limits.read_timeout = options_.read_timeout;
  limits.request_budget = options_.request_budget;
  auto server =
      std::make_unique<DevHttpServer>(limits, static_cast<size_t>(std::max(1, options_.workers)));
  server->set_keep_alive_timeout(std::max<time_t>(1, options_.keep_alive.count()));
  server->set_payload_max_length(std::max(options_.max_upload_bytes, options_.max_body_bytes));
  server->set_pre_routing_handler([this](const httplib::Request& request,
                                         httplib::Response& response) {
    // A request that names neither a length nor a chunked body has none (HTTP/1.1); httplib
    // would wait for one until the connection closes, so tell it the length.
    if (expects_body(request.method) && !request.has_header("Content-Length") &&
        !request.has_header("Transfer-Encoding")) {
      const_cast<httplib::Request&>(request).set_header("Content-Length", "0");
    }
    // The body of a refused request stays unread, so its connection is closed after the reply.
    if (refuse_body(request, response)) {
      DevHttpServer::close_after_reply();
      return httplib::Server::HandlerResponse::Handled;
    }
    // Counted before any delay, so an upload held by a delay already shows in the count.
    if (is_upload(request)) upload_started();
    // A delay holds the request before its body is read; other faults answer in place of
    // the route, after the body has been read (so the connection stays in step).
    if (request.path.rfind("/__dev/", 0) != 0) {
      if (auto delay = faults_.take(request.method, request.path, FaultPlan::Stage::before_body)) {
        // When the delays already hold their share of workers, the request is answered 503 instead
        // of waiting.
        if (!hold_for_delay(delay->duration)) {
          reply_error(response, 503, "Every worker the delays may hold is held");
          DevHttpServer::close_after_reply();
          return httplib::Server::HandlerResponse::Handled;
        }
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // A handler that throws is logged to stderr with its method, path and message, and its client
  // gets a plain 500.
  server->set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, std::exception_ptr error) {
        std::string what = "unknown error";
        try {
          if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "devserver: %s %s failed: %s\n", request.method.c_str(),
                     request.path.c_str(), what.c_str());
        reply_error(response, 500, "Internal error");
      });
  // httplib calls the logger after each reply, which makes finish the last step of every request.
  server->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    finish(request, response);
  });
  // Further routes first, so that they are found before the catch-all of the route table.
  for (auto& installer : extra_routes_)
    installer(*server);
  auto dispatcher = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  };
  // A catch-all for every method sends each request to dispatch, which gives 404 and 405 itself.
  server->Get(".*", dispatcher);
  server->Post(".*", dispatcher);
  server->Put(".*", dispatcher);
  server->Patch(".*", dispatcher);
  server->Delete(".*", dispatcher);
  server->Options(".*", dispatcher);
  return server;
}

// Returns true after writing the reply when the request is refused. Capping the length at 19
// digits keeps stoull from overflowing, since 20 digits are needed to exceed 2^64-1. For example,
// "1e6" gets 400, and "5000000" with a limit of 1000000 gets 413.
bool DevServer::refuse_body(const httplib::Request& request, httplib::Response& response) const {
  // Every client of this server states the length of what it sends.
  if (request.has_header("Transfer-Encoding")) {
    reply_error(response, 411, "A body needs its Content-Length");
  } else if (request.has_header("Content-Length")) {
    const std::string stated = request.get_header_value("Content-Length");
    const size_t most = is_upload(request) ? options_.max_upload_bytes : options_.max_body_bytes;
    const bool digits = !stated.empty() && stated.size() <= 19 &&
                        stated.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
      reply_error(response, 400, "The Content-Length is not a number");
    } else if (std::stoull(stated) > most) {
      reply_error(response, 413, "The body is longer than " + std::to_string(most) + " bytes");
    } else {
      return false;
    }
  } else {
    return false;
  }
  response.set_header("Connection", "close");
  return true;
}

// An empty allowed list means no route has this path. Otherwise other methods match it, and the
// client gets 405 with an Allow header naming them.
void DevServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  const auto found = route_table_.find(request.method, request.path);
  if (found.handler) {
    (*found.handler)(request, response, found.captures);
  } else if (found.allowed.empty()) {
    reply_error(response, 404, "Not found");
  } else {
    response.set_header("Allow", found.allowed);
    reply_error(response, 405, "Method not allowed");
  }
  if (is_upload(request)) upload_ended();
}

// Takes a fault planned for the answering stage and returns true when it has written the response.
// Taking it consumes it, as far as the plan counts uses.
bool DevServer::apply_fault(const httplib::Request& request, httplib::Response& response) {
  auto fault = faults_.take(request.method, request.path, FaultPlan::Stage::answering);
  if (!fault) return false;
  switch (fault->kind) {
    case Fault::Kind::status_500:
      reply_error(response, 500, "Injected failure");
      return true;
    case Fault::Kind::not_json:
      response.status = 200;
      response.set_content("<html><body>Service unavailable</body></html>", "text/html");
      return true;
    case Fault::Kind::delay:  // taken before the body
      return false;
    case Fault::Kind::refuse:
      refuse_for(fault->duration);
      [[fallthrough]];
    case Fault::Kind::drop:
      // The status line and headers go out, then the connection closes before the body.
      response.set_chunked_content_provider(kJson,
                                            [](size_t, httplib::DataSink&) { return false; });
      return true;
  }
  return false;
}

// Requests under /__dev/ are neither logged nor journaled, so tools reading the journal see only
// the client's traffic. The timestamp is seconds of the steady clock, which can be compared within
// one run only.
void DevServer::finish(const httplib::Request& request, const httplib::Response& response) {
  if (request.path.rfind("/__dev/", 0) == 0) return;
  if (options_.log_requests) {
    // An upload names its chunk, and the last one says so.
    std::string chunk;
    if (is_upload(request)) {
      // Only a number: the field is the client's, and a line is one request.
      const std::string number = request.get_file_value("video_chunk[chunk_number]").content;
      // Accepts 1 to 9 digits. Anything else leaves out the chunk number, so a client's text never
      // reaches the log line.
      if (!number.empty() && number.size() <= 9 &&
          std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        chunk = " chunk " + number;
      }
      if (request.get_file_value("final_chunk").content == "true") chunk += " final";
    }
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::printf("%.6f %s %s %d%s\n", now, request.method.c_str(), request.path.c_str(),
                response.status, chunk.c_str());
    std::fflush(stdout);
  }
  ReceivedRequest received;
  received.method = request.method;
  received.path = request.path;
  if (const size_t question = request.target.find('?'); question != std::string::npos) {
    received.query = request.target.substr(question + 1);
  }
  for (const auto& [key, value] : request.headers)
    received.headers.emplace_back(key, value);
  if (request.is_multipart_form_data()) {
    for (const auto& [name, part] : request.files) {
      // File parts are journaled with their size but without their content. Plain fields keep
      // their text.
      ReceivedPart piece{part.name, part.filename, part.content_type, {}, part.content.size()};
      if (part.filename.empty()) piece.content = part.content;
      received.parts.push_back(std::move(piece));
    }
  } else {
    received.body = request.body;
  }
  // The size is journaled in every case, even when the body itself is replaced by parts.
  received.body_size = request.body.size();
  received.status = response.status;
  journal_.record(std::move(received));
}

bool DevServer::is_api_client(const httplib::Request& request, httplib::Response& response) const {
  // The header must match exactly, quotes included. For example, Token token="abc" for an
  // api_token of abc.
  if (request.get_header_value("Authorization") == "Token token=\"" + options_.api_token + "\"") {
    return true;
  }
  reply_error(response, 401, "Unknown application");
  return false;
}

bool DevServer::is_upload_client(const httplib::Request& request,
                                 httplib::Response& response) const {
  // The upload client sends the token without the token="..." wrapping.
  if (request.get_header_value("Authorization") == "Token " + options_.api_token) return true;
  reply_error(response, 401, "Unknown application");
  return false;
}

// The session token is whatever follows " user_auth=" (11 characters) in the User-Agent, up to its
// end. For example, "App/1.0 user_auth=abc" yields abc. Without the marker, or with an unknown
// token, the request is answered 401.
std::optional<std::int64_t> DevServer::signed_in(const httplib::Request& request,
                                                 httplib::Response& response) const {
  const std::string agent = request.get_header_value("User-Agent");
  const size_t at = agent.find(" user_auth=");
  std::optional<std::int64_t> user;
  if (at != std::string::npos) user = store_.user_for_token(agent.substr(at + 11));
  if (!user) reply_error(response, 401, "Sign in first");
  return user;
}

void DevServer::authenticate(const httplib::Request& request, httplib::Response& response,
                             const Captures&) {
  if (!is_api_client(request, response)) return;
  const auto form = parameters(request, response);
  if (!form) return;
  auto user = store_.authenticate(value_text(form->value("email", json())),
                                  value_text(form->value("password", json())));
  if (user) {
    reply(response, 200, *user);
  } else {
    reply_error(response, 401, "Invalid email or password");
  }
}

void DevServer::create_user(const httplib::Request& request, httplib::Response& response,
                            const Captures&) {
  if (!is_api_client(request, response)) return;
  const auto form = parameters(request, response);
  if (!form) return;
  reply_outcome(response, store_.create_user(value_text(form->value("name", json())),
                                             value_text(form->value("email", json())),
                                             value_text(form->value("password", json()))));
}

void DevServer::authenticate_with_google(const httplib::Request& request,
                                         httplib::Response& response, const Captures&) {
  if (!is_api_client(request, response)) return;
  const auto form = parameters(request, response);
  if (!form) return;
  // The google_auth value goes to the store as JSON, of any type, rather than through value_text.
  reply_outcome(response, store_.google_user(form->value("google_auth", json())));
}

void DevServer::list_screencasts(const httplib::Request& request, httplib::Response& response,
                                 const Captures&) {
  if (!is_api_client(request, response)) return;
  if (auto user = signed_in(request, response)) {
    reply(response, 200, {{"screencasts", store_.list_screencasts(*user, base_url())}});
  }
}

void DevServer::create_screencast(const httplib::Request& request, httplib::Response& response,
                                  const Captures&) {
  if (!is_api_client(request, response)) return;
  if (auto user = signed_in(request, response)) {
    auto outcome = store_.create_screencast(*user, base_url());
    // Only a success is wrapped under "screencast". A failure keeps its own status and error.
    if (outcome.ok()) outcome.value = {{"screencast", outcome.value}};
    reply_outcome(response, outcome);
  }
}

void DevServer::show_screencast(const httplib::Request& request, httplib::Response& response,
                                const Captures& captures) {
  if (!is_api_client(request, response)) return;
  if (auto user = signed_in(request, response)) {
    if (auto screencast = store_.screencast(*user, captures[0], base_url())) {
      reply(response, 200, {{"screencast", *screencast}});
    } else {
      reply_error(response, 404, "Screencast not found");
    }
  }
}

void DevServer::delete_screencast(const httplib::Request& request, httplib::Response& response,
                                  const Captures& captures) {
  if (!is_api_client(request, response)) return;
  if (auto user = signed_in(request, response)) {
    const auto outcome = store_.delete_screencast(*user, captures[0]);
    if (outcome.ok()) {
      // A deleted screencast is answered 204 with no body.
      response.status = 204;
    } else {
      reply_outcome(response, outcome);
    }
  }
}

void DevServer::done_recording(const httplib::Request& request, httplib::Response& response,
                               const Captures& captures) {
  if (!is_api_client(request, response)) return;
  if (auto user = signed_in(request, response)) {
    auto outcome = store_.done_recording(*user, captures[0], base_url());
    if (outcome.ok()) outcome.value = {{"screencast", outcome.value}};
    reply_outcome(response, outcome);
  }
}

void DevServer::upload_chunk(const httplib::Request& request, httplib::Response& response,
                             const Captures& captures) {
  if (!is_upload_client(request, response)) return;
  auto user = signed_in(request, response);
  if (!user) return;
  const auto final_chunk = request.get_file_value("final_chunk").content;
  const auto number = request.get_file_value("video_chunk[chunk_number]").content;
  const auto& video = request.get_file_value("video");
  // Accepts 1 to 999999 with no leading zero, so stoi cannot overflow, and "0" or "007" is
  // rejected.
  static const std::regex digits("[1-9][0-9]{0,5}");
  // final_chunk must be exactly "true" or "false", and the video must be a file part of type
  // video/mp4.
  if ((final_chunk != "true" && final_chunk != "false") || !std::regex_match(number, digits) ||
      video.filename.empty() || video.content_type != "video/mp4") {
    return reply_error(response, 422, "The chunk upload is incomplete");
  }
  reply_outcome(response, store_.store_chunk(*user, captures[0], std::stoi(number),
                                             final_chunk == "true", video.content));
}

void DevServer::create_sso_token(const httplib::Request& request, httplib::Response& response,
                                 const Captures&) {
  if (!is_api_client(request, response)) return;
  if (auto user = signed_in(request, response)) {
    auto outcome = store_.create_sso_token(*user);
    if (outcome.ok()) outcome.value = {{"sso_token", outcome.value}};
    reply_outcome(response, outcome);
  }
}

void DevServer::render_email(const httplib::Request& request, httplib::Response& response,
                             const Captures&) {
  if (!is_api_client(request, response)) return;
  auto user = signed_in(request, response);
  if (!user) return;
  if (const auto form = parameters(request, response)) {
    reply_outcome(response, store_.render_email(*user, form->value("email", json()), base_url()));
  }
}

void DevServer::deliver_email(const httplib::Request& request, httplib::Response& response,
                              const Captures&) {
  if (!is_api_client(request, response)) return;
  auto user = signed_in(request, response);
  if (!user) return;
  if (const auto form = parameters(request, response)) {
    auto outcome = store_.deliver_email(*user, form->value("email", json()), base_url());
    if (outcome.ok()) outcome.value = {{"delivered", true}};
    reply_outcome(response, outcome);
  }
}

// Needs no token: any client that knows the name may fetch the thumbnail. A missing path, an
// unreadable file and an empty file all give 404.
void DevServer::thumbnail(const httplib::Request&, httplib::Response& response,
                          const Captures& captures) {
  auto path = store_.thumbnail_path(captures[0]);
  std::string content;
  if (path) {
    std::ifstream in(*path, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (content.empty()) {  // only a whole picture is served
    response.status = 404;
    return;
  }
  response.set_content(content, "image/png");
}

void DevServer::set_update_feed(std::string body) {
  std::lock_guard lock(mutex_);
  update_feed_ = std::move(body);
}

void DevServer::reset_update_feed() {
  std::lock_guard lock(mutex_);
  update_feed_.reset();
}

// The feed is copied under the lock, so building the reply does not hold mutex_. Until a tool
// offers one, the feed names the configured version, or the built-in one when none is set.
void DevServer::update_feed(const httplib::Request&, httplib::Response& response, const Captures&) {
  std::optional<std::string> body;
  {
    std::lock_guard lock(mutex_);
    body = update_feed_;
  }
  if (!body) {
    const std::string version =
        options_.app_version.empty() ? QUORBLY_APP_VERSION : options_.app_version;
    body = json{{"version", version}, {"download_url", base_url() + "/download"}}.dump();
  }
  response.set_content(*body, "application/json");
}

// Needs no token and is found by the public token. An sso_token parameter only changes the sign-in
// line. The token is escaped because the page is HTML.
void DevServer::watch_page(const httplib::Request& request, httplib::Response& response,
                           const Captures& captures) {
  auto screencast = store_.screencast_for_public_token(captures[0], base_url());
  if (!screencast) {
    response.status = 404;
    response.set_content("<html><body>Not found</body></html>", "text/html");
    return;
  }
  std::string who = "Not signed in";
  if (request.has_param("sso_token")) {
    who = store_.user_for_sso_token(request.get_param_value("sso_token")) ? "Signed in"
                                                                          : "Sign-on expired";
  }
  response.set_content("<html><body><h1>Screencast " +
                           EmailRenderer::escape_html(value_text((*screencast)["public_token"])) +
                           "</h1><p>" + who + "</p></body></html>",
                       "text/html");
}

// Every description is checked before any fault is added, so one bad entry answers 422 and adds
// none. A single object counts as a list of one.
void DevServer::add_faults(const httplib::Request& request, httplib::Response& response,
                           const Captures&) {
  const auto body = json_body(request, response);
  if (!body) return;
  const json list = body->is_array() ? *body : json::array({*body});
  std::vector<Fault> faults;
  for (const auto& description : list) {
    std::string error;
    auto fault = Fault::from_json(description, &error);
    if (!fault) return reply_error(response, 422, error);
    faults.push_back(*fault);
  }
  for (auto& fault : faults)
    faults_.add(std::move(fault));
  reply(response, 200, {{"ok", true}});
}

// Also ends every delay now holding a request, so held requests go on once the faults are cleared.
void DevServer::clear_faults(const httplib::Request&, httplib::Response& response,
                             const Captures&) {
  faults_.clear();
  release_delays();
  reply(response, 200, {{"ok", true}});
}

void DevServer::list_requests(const httplib::Request&, httplib::Response& response,
                              const Captures&) {
  reply(response, 200, journal_.to_json());
}

void DevServer::clear_requests(const httplib::Request&, httplib::Response& response,
                               const Captures&) {
  journal_.clear();
  reply(response, 200, {{"ok", true}});
}

// ms is optional and defaults to 1000. The reply is written before refuse_for, which can wait for
// an earlier refusal to end.
void DevServer::refuse(const httplib::Request& request, httplib::Response& response,
                       const Captures&) {
  const auto body = json_body(request, response);
  if (!body) return;
  if (!body->is_object()) return reply_error(response, 422, "The body is a JSON object");
  std::chrono::milliseconds duration(1000);
  if (body->contains("ms")) {
    std::string error;
    if (!Fault::duration_from_json((*body)["ms"], &duration, &error)) {
      return reply_error(response, 422, error);
    }
  }
  reply(response, 200, {{"ok", true}});
  refuse_for(duration);
}

void DevServer::offer_update(const httplib::Request& request, httplib::Response& response,
                             const Captures&) {
  const auto body = json_body(request, response);
  if (!body) return;
  // A body that is not an object yields end(), which gets the same 422 as a missing version.
  const auto version = body->is_object() ? body->find("version") : body->end();
  if (version == body->end() || !version->is_string() ||
      version->get_ref<const std::string&>().empty()) {
    return reply_error(response, 422,
                       "The body names the version to offer: {\"version\": \"2.0.0\"}");
  }
  json feed = {{"version", *version}, {"download_url", base_url() + "/download"}};
  // download_url is optional, but when given it must be a string. The stored feed is the text of
  // the object that is also sent back.
  if (const auto page = body->find("download_url"); page != body->end()) {
    if (!page->is_string()) return reply_error(response, 422, "download_url is an address");
    feed["download_url"] = *page;
  }
  set_update_feed(feed.dump());
  reply(response, 200, feed);
}

void DevServer::withdraw_update(const httplib::Request&, httplib::Response& response,
                                const Captures&) {
  reset_update_feed();
  reply(response, 200, {{"ok", true}});
}

}  // namespace quorbly::devserver
