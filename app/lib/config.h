#pragma once

#include <string>

namespace quorbly {

// Where the web service and Google live, and the credentials the application presents to them.
// The values come from the build (CMake cache variables); tests replace them to point the
// clients at local peers. None of them is ever written to a log.
struct ServiceSettings {
  // The development switch: the local development server instead of the web service.
  bool development = false;
  // The web service's host name, and the port its HTTPS service and reachability are on.
  std::string production_hostname;
  int production_port = 443;
  // The base address used in the development configuration.
  std::string development_base_address;
  // The fixed token that identifies the application to the web service.
  std::string api_token;
  // Google's OAuth 2 client registration and endpoints.
  std::string google_client_id;
  std::string google_client_secret;
  std::string google_authorization_url;
  std::string google_token_url;
  // Scheme and host (and port) of Google's API, before "/oauth2/v1/".
  std::string google_api_base_address;
  // Google's SMTP server (TLS from the first byte), through which Google accounts send e-mail.
  std::string smtp_host;
  int smtp_port = 465;
  // A PEM bundle of trusted certificate authorities; empty means the system's store.
  std::string ca_file;
  // The address failure texts give for help.
  std::string support_email;
  // Where the update checks read the newest version (https; plain http only to this computer).
  std::string update_feed_url;
};

// The compiled-in configuration.
class Config {
 public:
  static bool is_development();
  static ServiceSettings settings();

  // Tests point the clients at their own peers; restore_build_settings() undoes it.
  static void set_settings(ServiceSettings settings);
  static void restore_build_settings();
  static ServiceSettings build_settings();
  // Moves Google's sign-in and user information to the development server at
  // `development_base_address`, with the client registration its Google stand-in knows when the
  // build was given none.
  static void use_development_server(ServiceSettings& settings);
};

}  // namespace quorbly
