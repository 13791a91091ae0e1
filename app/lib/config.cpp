#include "app/lib/config.h"

#include <mutex>
#include <optional>

namespace quorbly {

namespace {

std::mutex settings_mutex;
std::optional<ServiceSettings> replaced_settings;

}  // namespace

ServiceSettings Config::build_settings() {
  ServiceSettings settings;
#ifdef QUORBLY_DEVELOPMENT
  settings.development = true;
#endif
  settings.production_hostname = QUORBLY_SERVICE_HOST;
  settings.production_port = 443;
  settings.development_base_address = "http://0.0.0.0:5000";
  settings.api_token = QUORBLY_API_TOKEN;
  settings.google_client_id = QUORBLY_GOOGLE_CLIENT_ID;
  settings.google_client_secret = QUORBLY_GOOGLE_CLIENT_SECRET;
  settings.google_authorization_url = "https://accounts.google.com/o/oauth2/v2/auth";
  settings.google_token_url = "https://oauth2.googleapis.com/token";
  settings.google_api_base_address = "https://www.googleapis.com";
  settings.smtp_host = "smtp.gmail.com";
  settings.smtp_port = 465;
  settings.support_email = QUORBLY_SUPPORT_EMAIL;
  settings.update_feed_url = "https://" + settings.production_hostname + "/updates/feed.json";
  if (settings.development) use_development_server(settings);
  return settings;
}

void Config::use_development_server(ServiceSettings& settings) {
  settings.update_feed_url = settings.development_base_address + "/updates/feed.json";
  settings.google_authorization_url = settings.development_base_address + "/o/oauth2/v2/auth";
  settings.google_token_url = settings.development_base_address + "/token";
  settings.google_api_base_address = settings.development_base_address;
  // Without it the Google button of a development build could only fail.
  if (settings.google_client_id.empty()) {
    settings.google_client_id = "000000000000.apps.googleusercontent.com";
    settings.google_client_secret = "devserver-client-secret";
  }
}

ServiceSettings Config::settings() {
  std::lock_guard lock(settings_mutex);
  return replaced_settings ? *replaced_settings : build_settings();
}

bool Config::is_development() {
  return settings().development;
}

void Config::set_settings(ServiceSettings settings) {
  std::lock_guard lock(settings_mutex);
  replaced_settings = std::move(settings);
}

void Config::restore_build_settings() {
  std::lock_guard lock(settings_mutex);
  replaced_settings.reset();
}

}  // namespace quorbly
