#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/api/recording_client.h"
#include "app/api/screencasts_client.h"
#include "platform/core/notification_center.h"
#include "platform/core/weak_ptr.h"

namespace platform::net {
class HttpClient;
class Reachability;
struct HttpResult;
}  // namespace platform::net

namespace quorbly {

class Email;
class GoogleAuth;
class GoogleUserInfo;
class Screencast;
class SSOToken;
class User;
class UserSession;

// The application's one client of the web service: its HTTP client (built on first use, dropped
// on every sign-in and sign-out so the next request carries the new user's token), the base
// address, and the watch of the service's host. Every request's callback runs on the main queue.
class WebAPI : public ScreencastsClient, public RecordingClient {
 public:
  using DoneCallback = ScreencastsClient::DoneCallback;  // the same type in both
  using UserCallback = std::function<void(bool success, std::shared_ptr<User> user)>;
  // The same, and on failure whether the credentials were turned down (`refused`: the service or
  // Google answered that they are not valid) rather than the request failing on the way (no
  // connection, time-out, a server fault).
  using UserOutcomeCallback =
      std::function<void(bool success, std::shared_ptr<User> user, bool refused)>;
  // On failure `errors` holds the web service's "errors" texts, or "Failed to create user".
  using RegistrationCallback = std::function<void(bool success, std::shared_ptr<User> user,
                                                  std::vector<std::string> errors)>;
  using GoogleUserInfoCallback =
      std::function<void(bool success, std::shared_ptr<GoogleUserInfo> info)>;
  using GoogleUserInfoOutcomeCallback =
      std::function<void(bool success, std::shared_ptr<GoogleUserInfo> info, bool refused)>;
  using ScreencastCallback = RecordingClient::ScreencastCallback;
  using SSOTokenCallback = std::function<void(std::shared_ptr<SSOToken> token)>;
  using EmailCallback = std::function<void(bool success, std::shared_ptr<Email> email)>;

  // Watches the service's host and follows sign-in and sign-out; the requests carry the token of
  // the session's user (the application makes one at launch; tests make their own after pointing
  // the configuration at their peers).
  explicit WebAPI(const UserSession& session);
  ~WebAPI() override;
  WebAPI(const WebAPI&) = delete;
  WebAPI& operator=(const WebAPI&) = delete;

  std::shared_ptr<platform::net::HttpClient> client();
  void reset_client();
  bool is_reachable() const;
  const std::shared_ptr<platform::net::Reachability>& reachability() const { return reachability_; }
  std::string production_hostname() const override;
  std::string base_address() const;
  std::string base_url() const;
  // "Quorbly v<version>", and " user_auth=<token>" while a user is signed in. Never logged.
  std::string user_agent() const;

  void fetch_google_user_info(const std::shared_ptr<GoogleAuth>& google_auth,
                              GoogleUserInfoCallback callback);
  void fetch_google_user_info(const std::shared_ptr<GoogleAuth>& google_auth,
                              GoogleUserInfoOutcomeCallback callback);
  void login_or_create_user_with_google_info(const GoogleUserInfo& info, UserCallback callback);
  void login_or_create_user_with_google_info(const GoogleUserInfo& info,
                                             UserOutcomeCallback callback);
  void regsiter_with_email_and_pass(const std::string& name, const std::string& email,
                                    const std::string& password, RegistrationCallback callback);
  void login_with_email_and_pass(const std::string& email, const std::string& password,
                                 UserCallback callback);
  void login_with_email_and_pass(const std::string& email, const std::string& password,
                                 UserOutcomeCallback callback);
  // Whether a reply's status says the credentials were turned down.
  static bool is_refusal(const platform::net::HttpResult& result);
  void get_screencasts(ListCallback callback) override;
  void delete_screencast(const std::string& id, DoneCallback callback) override;
  void create_recording(ScreencastCallback callback) override;
  void get_thumb_url_for_screencast(const Screencast& screencast,
                                    ThumbnailCallback callback) override;
  // May be called from any thread; the outcome comes on the main queue.
  void recording_completed(const Screencast& screencast, DoneReportCallback callback) override;
  void fetch_sso_token(SSOTokenCallback callback);
  void get_html_email(const std::shared_ptr<Email>& email, EmailCallback callback);
  void deliver_email(const Email& email, DoneCallback callback);

  static constexpr const char* kUserAgentPrefix = "Quorbly v";
  static constexpr const char* kFailedToCreateUser = "Failed to create user";

 protected:
  // A path segment made of an id, escaped so that it stays one segment.
  static std::string path_segment(const std::string& id);
  // For an HTTP client of the service: a request that got no response has the watcher look at
  // the host again, so that it never goes on calling an unreachable host reachable.
  std::function<void()> probe_on_transport_failure() const;

 private:
  void setup_reachability();
  static std::shared_ptr<Email> update_email_from_json(const std::shared_ptr<Email>& email,
                                                       const nlohmann::json& reply);
  static nlohmann::json email_params(const Email& email);
  // A sign-in request: the reply as a complete user, or a failure that is logged.
  void sign_in(const std::string& path, const nlohmann::json& parameters,
               UserOutcomeCallback callback);
  static UserOutcomeCallback without_refusal(UserCallback callback);
  static void log_sign_in_failure(const platform::net::HttpResult& result);
  // A sign-in reply as a complete user, or null.
  static std::shared_ptr<User> user_from_reply(const platform::net::HttpResult& result);

  const UserSession& session_;
  mutable std::mutex client_mutex_;
  std::shared_ptr<platform::net::HttpClient> client_;
  std::shared_ptr<platform::net::Reachability> reachability_;
  platform::core::NotificationObserver logged_out_observer_;
  platform::core::NotificationObserver logged_in_observer_;
  platform::core::WeakPtrFactory<WebAPI> weak_factory_{this};
};

}  // namespace quorbly
