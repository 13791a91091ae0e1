#pragma once

#include <string>

namespace platform::net {

// Where an OAuth 2 provider lives and who the application is to it.
struct OAuth2Settings {
  std::string authorization_url;  // where the browser signs the user in
  std::string token_url;          // code exchange and refresh
  std::string user_info_url;      // answers the signed-in account's "email" and "id"
  std::string client_id;
  std::string client_secret;  // a native application's secret is no real secret, but never logged
  std::string scope;          // scopes separated by blanks
  std::string ca_file;        // trusted authorities (PEM); empty: the system's store
};

}  // namespace platform::net
