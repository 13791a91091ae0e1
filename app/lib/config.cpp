/*
 * Builds the service settings from compiled-in values. In builds that enable it, a JSON file named
 * in the environment can then override them, and the development switch moves the sign-in and
 * update addresses to the development server. Config::settings() returns either a replacement set
 * installed by set_settings() or a freshly built set. A single mutex guards the choice between the
 * two.
 */
#include "app/lib/config.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/core/json_text.h"
#include "platform/core/log.h"

namespace quorbly {

namespace {

// Guards replaced_settings; it is also held while build_settings() runs inside settings().
std::mutex settings_mutex;
// Empty means every settings() call builds the settings anew.
std::optional<ServiceSettings> replaced_settings;

#ifdef QUORBLY_SETTINGS_FILE_FROM_ENVIRONMENT
// Builds made for tests and benchmarks let the file named by QUORBLY_SETTINGS_FILE move the web
// service, Google and SMTP to local peers, so the real binary can be driven whole. The file is a
// JSON object whose keys are the field names of ServiceSettings; any key left out keeps its value.
void apply_settings_file(ServiceSettings& settings) {
  const char* path = std::getenv("QUORBLY_SETTINGS_FILE");
  // An unset or empty variable changes nothing.
  if (!path || !*path) return;
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const auto json = platform::core::parse_json(text.str());
  // A file that cannot be opened, or text that is not a JSON object, leaves every value as built.
  if (!file || !json.is_object()) {
    platform::core::system_log(std::string("The settings file is not a JSON object: ") + path);
    return;
  }
  // A key whose value has the wrong type is skipped without a log: "smtp_port": "587" (a string)
  // keeps 465.
  const auto text_field = [&json](const char* key, std::string& field) {
    if (auto it = json.find(key); it != json.end() && it->is_string())
      field = it->get<std::string>();
  };
  const auto number_field = [&json](const char* key, int& field) {
    if (auto it = json.find(key); it != json.end() && it->is_number_integer())
      field = it->get<int>();
  };
  // The file's development flag decides whether build_settings() then applies
  // use_development_server().
  if (auto it = json.find("development"); it != json.end() && it->is_boolean()) {
    settings.development = it->get<bool>();
  }
  text_field("production_hostname", settings.production_hostname);
  number_field("production_port", settings.production_port);
  text_field("development_base_address", settings.development_base_address);
  text_field("api_token", settings.api_token);
  text_field("google_client_id", settings.google_client_id);
  text_field("google_client_secret", settings.google_client_secret);
  text_field("google_authorization_url", settings.google_authorization_url);
  text_field("google_token_url", settings.google_token_url);
  text_field("google_api_base_address", settings.google_api_base_address);
  text_field("smtp_host", settings.smtp_host);
  number_field("smtp_port", settings.smtp_port);
  text_field("ca_file", settings.ca_file);
  text_field("support_email", settings.support_email);
  text_field("update_feed_url", settings.update_feed_url);
}
#endif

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
  // This is derived before the file is applied. A file that changes production_hostname but not
  // update_feed_url still reads updates from the compiled-in host.
  settings.update_feed_url = "https://" + settings.production_hostname + "/updates/feed.json";
#ifdef QUORBLY_SETTINGS_FILE_FROM_ENVIRONMENT
  apply_settings_file(settings);
#endif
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
    // Only an empty client id is filled in; a registration given by the build or the file is kept.
    settings.google_client_id = "000000000000.apps.googleusercontent.com";
    settings.google_client_secret = "devserver-client-secret";
  }
}

ServiceSettings Config::settings() {
  std::lock_guard lock(settings_mutex);
  // Returns a copy. Without a replacement, each call rebuilds the settings, so the settings file
  // is read again every time.
  return replaced_settings ? *replaced_settings : build_settings();
}

bool Config::is_development() {
  // Goes through settings(), so a replacement set's flag counts, not the compiled-in one.
  return settings().development;
}

void Config::set_settings(ServiceSettings settings) {
  std::lock_guard lock(settings_mutex);
  // The whole set is replaced; build_settings() is not consulted again until
  // restore_build_settings().
  replaced_settings = std::move(settings);
}

void Config::restore_build_settings() {
  std::lock_guard lock(settings_mutex);
  replaced_settings.reset();
}

}  // namespace quorbly
