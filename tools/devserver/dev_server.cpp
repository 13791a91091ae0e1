#include "tools/devserver/dev_server.h"

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "tools/devserver/email_renderer.h"
#include "tools/devserver/form_decoder.h"

namespace quorbly::devserver {

using nlohmann::json;

namespace {

constexpr const char* kJson = "application/json";
const std::regex kUploadPath(R"(/api/screencasts/[^/]+/video_chunks\.json)");

void reply(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(), kJson);
}

void reply_error(httplib::Response& response, int status, const std::string& text) {
  reply(response, status, {{"error", text}});
}

std::string value_text(const json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

bool is_upload(const httplib::Request& request) {
  return request.method == "POST" && std::regex_match(request.path, kUploadPath);
}

// The form parameters of a request: its body for form posts, its query otherwise.
json parameters(const httplib::Request& request) {
  if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
    return FormDecoder::decode(request.body);
  }
  const size_t question = request.target.find('?');
  return question == std::string::npos ? json::object()
                                       : FormDecoder::decode(request.target.substr(question + 1));
}

}  // namespace

DevServer::DevServer(DevServerOptions options)
    : options_(std::move(options)), store_(options_.data_dir) {}

DevServer::~DevServer() {
  stop();
}

void DevServer::add_routes(RouteInstaller installer) {
  extra_routes_.push_back(std::move(installer));
}

std::string DevServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

bool DevServer::is_running() const {
  std::lock_guard lock(mutex_);
  return server_ != nullptr;
}

bool DevServer::start(std::string* error) {
  {
    std::lock_guard lock(mutex_);
    stopped_for_good_ = false;
  }
  return listen(error);
}

bool DevServer::listen(std::string* error) {
  std::lock_guard lock(mutex_);
  if (server_) return true;
  if (stopped_for_good_) return false;
  if (!store_open_) {
    if (!store_.open(error)) return false;
    store_open_ = true;
  }
  auto server = make_server();
  const int wanted = port_ ? port_.load() : options_.port;
  int bound = -1;
  if (wanted == 0) {
    bound = server->bind_to_any_port("127.0.0.1");
  } else if (server->bind_to_port("127.0.0.1", wanted)) {
    bound = wanted;
  }
  if (bound <= 0) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(wanted);
    return false;
  }
  port_ = bound;
  httplib::Server* raw = server.get();
  server_ = std::move(server);
  thread_ = std::thread([raw] { raw->listen_after_bind(); });
  while (!raw->is_running())
    std::this_thread::yield();
  return true;
}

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

void DevServer::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopped_for_good_; });
}

bool DevServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [this] { return stopped_for_good_; });
}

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

void DevServer::upload_started() {
  const int now = ++uploads_in_flight_;
  int most = most_uploads_in_flight_;
  while (now > most && !most_uploads_in_flight_.compare_exchange_weak(most, now)) {
  }
}

void DevServer::upload_ended() {
  --uploads_in_flight_;
}

std::string DevServer::own_base_url(const httplib::Request& request) const {
  static const std::regex safe_host(R"([A-Za-z0-9.\-]+(:[0-9]{1,5})?)");
  const std::string host = request.get_header_value("Host");
  if (std::regex_match(host, safe_host)) return "http://" + host;
  return base_url();
}

std::unique_ptr<httplib::Server> DevServer::make_server() {
  auto server = std::make_unique<httplib::Server>();
  server->set_keep_alive_timeout(std::max<time_t>(1, options_.keep_alive.count()));
  server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    if (is_upload(request)) upload_started();
    // A delay holds the request before its body is read; other faults answer in place of
    // the route, after the body has been read (so the connection stays in step).
    if (request.path.rfind("/__dev/", 0) != 0) {
      if (auto delay = faults_.take(request.method, request.path, FaultPlan::Stage::before_body)) {
        pause(delay->duration);
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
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
  server->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    finish(request, response);
  });
  install_api_routes(*server);
  install_page_routes(*server);
  install_control_routes(*server);
  for (auto& installer : extra_routes_)
    installer(*server);
  return server;
}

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

void DevServer::finish(const httplib::Request& request, const httplib::Response& response) {
  if (request.path.rfind("/__dev/", 0) == 0) return;
  if (options_.log_requests) {
    std::printf("%s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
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
      ReceivedPart piece{part.name, part.filename, part.content_type, {}, part.content.size()};
      if (part.filename.empty()) piece.content = part.content;
      received.parts.push_back(std::move(piece));
    }
  } else {
    received.body = request.body;
  }
  received.status = response.status;
  journal_.record(std::move(received));
}

httplib::Server::Handler DevServer::with_faults(httplib::Server::Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& request,
                                              httplib::Response& response) {
    if (!apply_fault(request, response)) handler(request, response);
    if (is_upload(request)) upload_ended();
  };
}

void DevServer::install_api_routes(httplib::Server& server) {
  // The application's token, in the form each client sends it.
  auto api_client = [this](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Authorization") == "Token token=\"" + options_.api_token + "\"") {
      return true;
    }
    reply_error(response, 401, "Unknown application");
    return false;
  };
  // The signed-in user named by the User-Agent's user_auth.
  auto signed_in = [this, api_client](const httplib::Request& request,
                                      httplib::Response& response) -> std::optional<std::int64_t> {
    if (!api_client(request, response)) return std::nullopt;
    const std::string agent = request.get_header_value("User-Agent");
    const size_t at = agent.find(" user_auth=");
    std::optional<std::int64_t> user;
    if (at != std::string::npos) user = store_.user_for_token(agent.substr(at + 11));
    if (!user) reply_error(response, 401, "Sign in first");
    return user;
  };

  server.Post("/api/sessions/authenticate",
              with_faults([=, this](const auto& request, auto& response) {
                if (!api_client(request, response)) return;
                const json form = parameters(request);
                auto user = store_.authenticate(value_text(form.value("email", json())),
                                                value_text(form.value("password", json())));
                if (user) {
                  reply(response, 200, *user);
                } else {
                  reply_error(response, 401, "Invalid email or password");
                }
              }));
  server.Post("/api/sessions/create_user",
              with_faults([=, this](const auto& request, auto& response) {
                if (!api_client(request, response)) return;
                const json form = parameters(request);
                reply(response, 200,
                      store_.create_user(value_text(form.value("name", json())),
                                         value_text(form.value("email", json())),
                                         value_text(form.value("password", json()))));
              }));
  server.Post("/api/sessions/authenticate_with_google",
              with_faults([=, this](const auto& request, auto& response) {
                if (!api_client(request, response)) return;
                auto user = store_.google_user(parameters(request).value("google_auth", json()));
                if (user) {
                  reply(response, 200, *user);
                } else {
                  reply_error(response, 422, "The Google profile has no e-mail address or uid");
                }
              }));
  server.Get("/api/screencasts", with_faults([=, this](const auto& request, auto& response) {
               if (auto user = signed_in(request, response)) {
                 reply(response, 200,
                       {{"screencasts", store_.list_screencasts(*user, own_base_url(request))}});
               }
             }));
  server.Post("/api/screencasts", with_faults([=, this](const auto& request, auto& response) {
                if (auto user = signed_in(request, response)) {
                  reply(response, 200,
                        {{"screencast", store_.create_screencast(*user, own_base_url(request))}});
                }
              }));
  server.Get(
      R"(/api/screencasts/([^/]+))", with_faults([=, this](const auto& request, auto& response) {
        if (auto user = signed_in(request, response)) {
          auto screencast = store_.screencast(*user, request.matches[1], own_base_url(request));
          if (screencast) {
            reply(response, 200, {{"screencast", *screencast}});
          } else {
            reply_error(response, 404, "Screencast not found");
          }
        }
      }));
  server.Delete(R"(/api/screencasts/([^/]+))",
                with_faults([=, this](const auto& request, auto& response) {
                  if (auto user = signed_in(request, response)) {
                    if (store_.delete_screencast(*user, request.matches[1])) {
                      response.status = 204;
                    } else {
                      reply_error(response, 404, "Screencast not found");
                    }
                  }
                }));
  server.Put(R"(/api/screencasts/([^/]+)/done_recording)",
             with_faults([=, this](const auto& request, auto& response) {
               if (auto user = signed_in(request, response)) {
                 if (store_.done_recording(*user, request.matches[1])) {
                   reply(response, 200,
                         {{"screencast",
                           *store_.screencast(*user, request.matches[1], own_base_url(request))}});
                 } else {
                   reply_error(response, 404, "Screencast not found");
                 }
               }
             }));
  server.Post(R"(/api/screencasts/([^/]+)/video_chunks\.json)",
              with_faults([=, this](const auto& request, auto& response) {
                // The upload client sends the token without the token="..." wrapping.
                if (request.get_header_value("Authorization") != "Token " + options_.api_token) {
                  return reply_error(response, 401, "Unknown application");
                }
                const std::string agent = request.get_header_value("User-Agent");
                const size_t at = agent.find(" user_auth=");
                auto user = at == std::string::npos ? std::nullopt
                                                    : store_.user_for_token(agent.substr(at + 11));
                if (!user) return reply_error(response, 401, "Sign in first");
                const auto final_chunk = request.get_file_value("final_chunk").content;
                const auto number = request.get_file_value("video_chunk[chunk_number]").content;
                const auto& video = request.get_file_value("video");
                static const std::regex digits("[1-9][0-9]{0,5}");
                if ((final_chunk != "true" && final_chunk != "false") ||
                    !std::regex_match(number, digits) || video.filename.empty() ||
                    video.content_type != "video/mp4") {
                  return reply_error(response, 422, "The chunk upload is incomplete");
                }
                auto stored = store_.store_chunk(*user, request.matches[1], std::stoi(number),
                                                 final_chunk == "true", video.content);
                if (stored) {
                  reply(response, 200, *stored);
                } else {
                  reply_error(response, 404, "Screencast not found");
                }
              }));
  server.Post("/api/sso_tokens", with_faults([=, this](const auto& request, auto& response) {
                if (auto user = signed_in(request, response)) {
                  reply(response, 200, {{"sso_token", store_.create_sso_token(*user)}});
                }
              }));
  server.Post("/api/emails", with_faults([=, this](const auto& request, auto& response) {
                if (auto user = signed_in(request, response)) {
                  std::string error;
                  auto rendered =
                      store_.render_email(*user, parameters(request).value("email", json()),
                                          own_base_url(request), &error);
                  if (rendered) {
                    reply(response, 200, *rendered);
                  } else {
                    reply_error(response, 422, error);
                  }
                }
              }));
  server.Post("/api/emails/deliver", with_faults([=, this](const auto& request, auto& response) {
                if (auto user = signed_in(request, response)) {
                  std::string error;
                  auto file =
                      store_.deliver_email(*user, parameters(request).value("email", json()),
                                           own_base_url(request), &error);
                  if (file) {
                    reply(response, 200, {{"delivered", true}});
                  } else {
                    reply_error(response, 422, error);
                  }
                }
              }));
}

void DevServer::install_page_routes(httplib::Server& server) {
  server.Get(R"(/thumbnails/([^/]+))", with_faults([this](const auto& request, auto& response) {
               auto path = store_.thumbnail_path(request.matches[1]);
               if (!path) {
                 response.status = 404;
                 return;
               }
               std::ifstream in(*path, std::ios::binary);
               std::stringstream content;
               content << in.rdbuf();
               response.set_content(content.str(), "image/png");
             }));
  server.Get(R"(/watch/([^/]+))", with_faults([this](const auto& request, auto& response) {
               auto screencast =
                   store_.screencast_for_public_token(request.matches[1], own_base_url(request));
               if (!screencast) {
                 response.status = 404;
                 response.set_content("<html><body>Not found</body></html>", "text/html");
                 return;
               }
               std::string who = "Not signed in";
               if (request.has_param("sso_token")) {
                 who = store_.user_for_sso_token(request.get_param_value("sso_token"))
                           ? "Signed in"
                           : "Sign-on expired";
               }
               response.set_content(
                   "<html><body><h1>Screencast " +
                       EmailRenderer::escape_html(value_text((*screencast)["public_token"])) +
                       "</h1><p>" + who + "</p></body></html>",
                   "text/html");
             }));
}

void DevServer::install_control_routes(httplib::Server& server) {
  server.Post("/__dev/faults", [this](const auto& request, auto& response) {
    json body = json::parse(request.body, nullptr, false);
    json list = body.is_array() ? body : json::array({body});
    for (const auto& description : list) {
      std::string error;
      auto fault = Fault::from_json(description, &error);
      if (!fault) return reply_error(response, 422, error);
      faults_.add(*fault);
    }
    reply(response, 200, {{"ok", true}});
  });
  server.Delete("/__dev/faults", [this](const auto&, auto& response) {
    faults_.clear();
    reply(response, 200, {{"ok", true}});
  });
  server.Get("/__dev/requests",
             [this](const auto&, auto& response) { reply(response, 200, journal_.to_json()); });
  server.Delete("/__dev/requests", [this](const auto&, auto& response) {
    journal_.clear();
    reply(response, 200, {{"ok", true}});
  });
  server.Post("/__dev/refuse", [this](const auto& request, auto& response) {
    json body = json::parse(request.body, nullptr, false);
    const long long ms = body.is_object() ? body.value("ms", 1000LL) : 1000LL;
    reply(response, 200, {{"ok", true}});
    refuse_for(std::chrono::milliseconds(std::max(0LL, ms)));
  });
}

}  // namespace quorbly::devserver
