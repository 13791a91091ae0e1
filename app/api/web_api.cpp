/*
 * Talks to the web service's JSON API for sign-in, registration, screencasts, thumbnails,
 * recordings, SSO tokens and e-mails, and to Google's userinfo endpoint. Each service request goes
 * through client(), a lazily built HttpClient whose headers carry the API token and a User-Agent
 * naming the signed-in user. The sign-in and sign-out notifications drop that client so the next
 * request builds one with fresh headers. A host watcher started in the constructor posts
 * IntefaceStateChanged on reachability changes and is checked again after transport failures.
 * Replies are read through member and turned into models, and each callback gets a success flag
 * with the parsed result.
 */
#include "app/api/web_api.h"

#include <nlohmann/json.hpp>

#include "app/lib/config.h"
#include "app/lib/notifications.h"
#include "app/models/email.h"
#include "app/models/google_auth.h"
#include "app/models/google_user_info.h"
#include "app/models/screencast.h"
#include "app/models/sso_token.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "platform/core/bundle_info.h"
#include "platform/core/log.h"
#include "platform/net/form_encoder.h"
#include "platform/net/http_client.h"
#include "platform/net/json_reply.h"
#include "platform/net/oauth2_authorization.h"
#include "platform/net/reachability.h"

namespace quorbly {

using nlohmann::json;
using platform::net::HttpResult;

namespace {

// The "errors" value of a registration reply as texts to show.
std::vector<std::string> error_texts(const json& errors) {
  // Flattens the errors value: {"email": ["is taken"]} gives "email is taken", an array or a bare
  // string gives its texts unprefixed, and any value whose text_form is empty is dropped.
  std::vector<std::string> texts;
  auto add = [&texts](const json& value, const std::string& prefix) {
    const std::string text = text_form(value);
    if (!text.empty()) texts.push_back(prefix + text);
  };
  if (errors.is_array()) {
    for (const auto& member : errors)
      add(member, "");
  } else if (errors.is_object()) {
    for (const auto& [field, messages] : errors.items()) {
      if (messages.is_array()) {
        for (const auto& message : messages)
          add(message, field + " ");
      } else {
        add(messages, field + " ");
      }
    }
  } else if (errors.is_string()) {
    add(errors, "");
  }
  // Any shape that yields no text, a number or an empty object for example, falls back to the
  // generic failure text, so the caller always gets at least one line.
  if (texts.empty()) texts.push_back(WebAPI::kFailedToCreateUser);
  return texts;
}

// Returns a pointer into result's reply, valid only while result lives; null when there is no
// reply, it is not an object or it lacks the key.
const json* member(const HttpResult& result, const char* key) {
  if (!result.reply || !result.reply->is_object()) return nullptr;
  auto found = result.reply->find(key);
  return found == result.reply->end() ? nullptr : &*found;
}

}  // namespace

WebAPI::WebAPI(const UserSession& session) : session_(session) {
  // The host watcher starts with the object; sign-in and sign-out both drop the cached client,
  // because its User-Agent carries the signed-in user's token.
  setup_reachability();
  auto reset = platform::core::bind_weak(
      weak_factory_.get_weak_ptr(),
      [](WebAPI& self, const platform::core::Notification&) { self.reset_client(); });
  logged_out_observer_ = platform::core::observe(UserLoggedOut, reset);
  logged_in_observer_ = platform::core::observe(UserLoggedIn, reset);
}

WebAPI::~WebAPI() {
  if (reachability_) reachability_->stop_notifier();
}

void WebAPI::setup_reachability() {
  const auto settings = Config::settings();
  // Watched in the development configuration too, although it then always counts as reachable.
  reachability_ = platform::net::Reachability::with_host(settings.production_hostname,
                                                         settings.production_port);
  // Both blocks post the same notification with nothing else attached; the new state is for
  // is_reachable to tell.
  reachability_->set_reachable_block([](platform::net::Reachability&) {
    platform::core::trace("API became reachable");
    platform::core::post(IntefaceStateChanged);
  });
  reachability_->set_unreachable_block([](platform::net::Reachability&) {
    platform::core::trace("API became unreachable :*(");
    platform::core::post(IntefaceStateChanged);
  });
  reachability_->start_notifier();
}

bool WebAPI::is_reachable() const {
  // In development the service always counts as reachable, whatever the watcher says.
  return Config::is_development() || reachability_->is_reachable();
}

std::string WebAPI::production_hostname() const {
  return Config::settings().production_hostname;
}

std::string WebAPI::base_address() const {
  const auto settings = Config::settings();
  if (settings.development) return settings.development_base_address;
  std::string address = "https://" + settings.production_hostname;
  if (settings.production_port != 443) address += ":" + std::to_string(settings.production_port);
  return address;
}

std::string WebAPI::base_url() const {
  return base_address() + "/api/";
}

std::string WebAPI::user_agent() const {
  std::string agent = kUserAgentPrefix + platform::core::BundleInfo::version();
  // The token is appended only when the session reports a login and also holds a token.
  if (session_.is_logged_in()) {
    if (auto token = session_.auth_token()) agent += " user_auth=" + *token;
  }
  return agent;
}

std::string WebAPI::path_segment(const std::string& id) {
  return platform::net::FormEncoder::escape_value(id);
}

std::function<void()> WebAPI::probe_on_transport_failure() const {
  // The clients run their requests on after the service client is gone, and the watcher is
  // shared across threads: it is held as it holds itself.
  return [watcher = std::weak_ptr<platform::net::Reachability>(reachability_)] {
    // A watcher already gone leaves the probe doing nothing.
    if (auto held = watcher.lock()) held->check_now();
  };
}

std::shared_ptr<platform::net::HttpClient> WebAPI::client() {
  // The mutex lets only one thread build the client; its headers, User-Agent included, are fixed
  // at construction, so a change of user is seen only after reset_client drops it.
  std::lock_guard lock(client_mutex_);
  if (!client_) {
    const auto settings = Config::settings();
    platform::net::HttpClientOptions options;
    options.base_url = base_url();
    options.headers = {{"Accept", "application/json"},
                       {"Authorization", "Token token=\"" + settings.api_token + "\""},
                       {"User-Agent", user_agent()}};
    options.ca_file = settings.ca_file;
    options.delegate_queue_label = "org.quorbly.web_api.delegate_queue";
    options.transport_failed = probe_on_transport_failure();
    client_ = std::make_shared<platform::net::HttpClient>(std::move(options));
  }
  return client_;
}

void WebAPI::reset_client() {
  std::lock_guard lock(client_mutex_);
  client_.reset();
}

std::shared_ptr<User> WebAPI::user_from_reply(const HttpResult& result) {
  // Null on a failed request, a missing reply, a reply User::from_json cannot read, or a user that
  // fails is_valid.
  if (!result.success || !result.reply) return nullptr;
  auto user = User::from_json(*result.reply);
  return user && user->is_valid() ? user : nullptr;
}

bool WebAPI::is_refusal(const HttpResult& result) {
  // Only an HTTP answer of 401, 403 or 422 counts as a refusal; a 500, a transport failure or a
  // success counts as none.
  if (result.success || result.response.transport_failed()) return false;
  const int status = result.response.status;
  return status == 401 || status == 403 || status == 422;
}

WebAPI::UserOutcomeCallback WebAPI::without_refusal(UserCallback callback) {
  return [callback = std::move(callback)](bool success, std::shared_ptr<User> user, bool) {
    if (callback) callback(success, std::move(user));
  };
}

void WebAPI::fetch_google_user_info(const std::shared_ptr<GoogleAuth>& google_auth,
                                    GoogleUserInfoCallback callback) {
  fetch_google_user_info(
      google_auth,
      GoogleUserInfoOutcomeCallback([callback = std::move(callback)](
                                        bool success, std::shared_ptr<GoogleUserInfo> info, bool) {
        if (callback) callback(success, std::move(info));
      }));
}

void WebAPI::fetch_google_user_info(const std::shared_ptr<GoogleAuth>& google_auth,
                                    GoogleUserInfoOutcomeCallback callback) {
  const auto settings = Config::settings();
  std::optional<std::string> access_token;
  std::shared_ptr<platform::net::OAuth2Authorization> auth;
  // Without a Google authorisation the request still goes out, with an empty Bearer token.
  if (google_auth) {
    access_token = google_auth->access_token();
    auth = google_auth->auth();
  }
  // A client of its own: Google gets neither the service's token nor its User-Agent.
  platform::net::HttpClientOptions options;
  options.base_url = settings.google_api_base_address + "/oauth2/v1/";
  options.headers = {{"Authorization", "Bearer " + access_token.value_or("")},
                     {"Accept", "application/json"}};
  options.ca_file = settings.ca_file;
  platform::net::HttpClient google(std::move(options));
  google.get("userinfo", nullptr, [auth, callback](const HttpResult& result) {
    std::shared_ptr<GoogleUserInfo> info;
    // Anything but a successful object reply that GoogleUserInfo::from_json accepts is reported as
    // failure, with the refusal flag from is_refusal.
    if (result.success && result.reply && result.reply->is_object()) {
      info = GoogleUserInfo::from_json(*result.reply);
    }
    if (!info) {
      platform::core::system_log("Couldn't speak with Google API");
      if (callback) callback(false, nullptr, is_refusal(result));
      return;
    }
    // The account's id and address come from the authorisation, never from the reply.
    if (auth) {
      auto uid = auth->user_id();
      auto email = auth->user_email();
      // An absent id or address is stored as JSON null, overwriting whatever the reply held.
      info->set_uid(uid ? json(*uid) : json());
      info->set_email(email ? json(*email) : json());
    }
    if (callback) callback(true, info, false);
  });
}

void WebAPI::login_or_create_user_with_google_info(const GoogleUserInfo& info,
                                                   UserCallback callback) {
  login_or_create_user_with_google_info(info, without_refusal(std::move(callback)));
}

void WebAPI::login_or_create_user_with_google_info(const GoogleUserInfo& info,
                                                   UserOutcomeCallback callback) {
  // The form encoder puts the keys in ascending order whatever the map's own order.
  sign_in("sessions/authenticate_with_google",
          {{"google_auth", json::parse(info.as_hash().dump())}}, std::move(callback));
}

void WebAPI::regsiter_with_email_and_pass(const std::string& name, const std::string& email,
                                          const std::string& password,
                                          RegistrationCallback callback) {
  client()->post("sessions/create_user", {{"name", name}, {"email", email}, {"password", password}},
                 [callback](const HttpResult& result) {
                   // "errors" first: any value there refuses the registration.
                   const json* errors = member(result, "errors");
                   // Errors that are null or false do not refuse: {"errors": false} alongside a
                   // valid user still signs up.
                   if (result.success && errors && !errors->is_null() && *errors != false) {
                     if (callback) callback(false, nullptr, error_texts(*errors));
                     return;
                   }
                   auto user = user_from_reply(result);
                   if (user) {
                     if (callback) callback(true, user, {});
                     return;
                   }
                   // Neither errors nor a valid user: the generic text is given, and the failure
                   // is logged after the callback.
                   if (callback) callback(false, nullptr, {kFailedToCreateUser});
                   log_sign_in_failure(result);
                 });
}

void WebAPI::login_with_email_and_pass(const std::string& email, const std::string& password,
                                       UserCallback callback) {
  login_with_email_and_pass(email, password, without_refusal(std::move(callback)));
}

void WebAPI::login_with_email_and_pass(const std::string& email, const std::string& password,
                                       UserOutcomeCallback callback) {
  sign_in("sessions/authenticate", {{"email", email}, {"password", password}}, std::move(callback));
}

void WebAPI::sign_in(const std::string& path, const json& parameters,
                     UserOutcomeCallback callback) {
  client()->post(path, parameters, [callback](const HttpResult& result) {
    auto user = user_from_reply(result);
    // The refusal flag is set only when no user came back and is_refusal holds, so a caller can
    // tell an HTTP 401, 403 or 422 from other failures.
    if (callback) callback(user != nullptr, user, !user && is_refusal(result));
    if (!user) log_sign_in_failure(result);
  });
}

void WebAPI::log_sign_in_failure(const HttpResult& result) {
  // A request that succeeded but whose reply is no valid user is logged with a fixed text, since
  // the request itself reported no error.
  platform::core::system_log(result.success ? "The web service's reply holds no complete user"
                                            : result.error);
}

void WebAPI::get_screencasts(ListCallback callback) {
  client()->get("screencasts", nullptr, [callback](const HttpResult& result) {
    // A failed request, or a reply without a "screencasts" array, gives failure with an empty
    // list.
    const json* list = result.success ? member(result, "screencasts") : nullptr;
    if (!list || !list->is_array()) {
      if (callback) callback(false, {});
      return;
    }
    std::vector<std::shared_ptr<Screencast>> screencasts;
    for (const auto& object : *list) {
      std::string error;
      if (auto screencast = Screencast::from_json(object, &error)) {
        screencasts.push_back(std::move(screencast));
      } else {
        // One badly described screencast does not hide the others.
        platform::core::system_log("Skipped a screencast of the list: " + error);
      }
    }
    if (callback) callback(true, std::move(screencasts));
  });
}

void WebAPI::delete_screencast(const std::string& id, DoneCallback callback) {
  client()->delete_("screencasts/" + path_segment(id), nullptr,
                    [callback](const HttpResult& result) {
                      if (callback) callback(result.success);
                    });
}

void WebAPI::create_recording(ScreencastCallback callback) {
  client()->post("screencasts", nullptr, [callback](const HttpResult& result) {
    const json* object = result.success ? member(result, "screencast") : nullptr;
    // Success means only that the "screencast" member was present and parsed; otherwise the
    // callback gets false and null.
    auto screencast = object ? Screencast::from_json(*object) : nullptr;
    if (callback) callback(screencast != nullptr, screencast);
  });
}

void WebAPI::get_thumb_url_for_screencast(const Screencast& screencast,
                                          ThumbnailCallback callback) {
  client()->get("screencasts/" + path_segment(screencast.id()), nullptr,
                [callback](const HttpResult& result) {
                  const json* object = result.success ? member(result, "screencast") : nullptr;
                  if (!object || !object->is_object()) {
                    if (callback) callback(false, std::nullopt);
                    return;
                  }
                  auto url = object->find("big_thumbnail_image_url");
                  // Three outcomes: an absent, null or empty URL is success with no URL, a
                  // non-empty string is the URL, and any other type is failure.
                  if (url == object->end() || url->is_null() ||
                      (url->is_string() && url->get_ref<const std::string&>().empty())) {
                    if (callback) callback(true, std::nullopt);  // no thumbnail yet
                  } else if (url->is_string()) {
                    if (callback) callback(true, url->get<std::string>());
                  } else if (callback) {
                    callback(false, std::nullopt);
                  }
                });
}

void WebAPI::recording_completed(const Screencast& screencast, DoneReportCallback callback) {
  client()->put("screencasts/" + path_segment(screencast.id()) + "/done_recording", nullptr,
                [callback](const HttpResult& result) {
                  if (!callback) return;
                  const int status = result.response.status;
                  if (result.success) {
                    callback(DoneReportOutcome::acknowledged);
                  } else if (status == 404 || status == 410) {
                    callback(DoneReportOutcome::gone);
                  } else {
                    callback(DoneReportOutcome::failed);
                  }
                });
}

void WebAPI::fetch_sso_token(SSOTokenCallback callback) {
  client()->post("sso_tokens", nullptr, [callback](const HttpResult& result) {
    const json* object = result.success ? member(result, "sso_token") : nullptr;
    // A missing or unreadable sso_token gives the callback null.
    if (callback) callback(object ? SSOToken::from_json(*object) : nullptr);
  });
}

json WebAPI::email_params(const Email& email) {
  // Every field is nested under "email", the shape that both the emails and emails/deliver
  // requests send.
  return {{"email",
           {{"screencast_id", email.screencast_id()},
            {"message", email.message()},
            {"subject", email.subject()},
            {"recipients", email.recipients()}}}};
}

std::shared_ptr<Email> WebAPI::update_email_from_json(const std::shared_ptr<Email>& email,
                                                      const json& reply) {
  // The id may come as an integer or a string and is stored as its text_form. The given email
  // itself is changed and returned, so null means nothing was changed.
  if (!email || !reply.is_object()) return nullptr;
  auto id = reply.find("id");
  auto body = reply.find("email_body");
  if (id == reply.end() || !(id->is_number_integer() || id->is_string()) || body == reply.end() ||
      !body->is_string()) {
    return nullptr;
  }
  email->set_id(text_form(*id));
  email->set_email_body(body->get<std::string>());
  return email;
}

void WebAPI::get_html_email(const std::shared_ptr<Email>& email, EmailCallback callback) {
  // A null email sends an empty JSON body; update_email_from_json then returns null, so the
  // callback reports failure.
  client()->post("emails", email ? email_params(*email) : json(),
                 [email, callback](const HttpResult& result) {
                   const json* object = result.success ? member(result, "email") : nullptr;
                   auto updated = object ? update_email_from_json(email, *object) : nullptr;
                   if (callback) callback(updated != nullptr, updated);
                 });
}

void WebAPI::deliver_email(const Email& email, DoneCallback callback) {
  // Success is only the request's own success; the reply is not read.
  client()->post("emails/deliver", email_params(email), [callback](const HttpResult& result) {
    if (callback) callback(result.success);
  });
}

}  // namespace quorbly
