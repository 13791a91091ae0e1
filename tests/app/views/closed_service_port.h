#pragma once

#include "app/lib/config.h"

namespace quorbly::test_support {

// Points the shared web service client at a closed loopback port: screens made with it watch that
// host, never a name to look up. Config::restore_build_settings() undoes it.
inline void use_closed_service_port() {
  auto settings = Config::build_settings();
  settings.production_hostname = "127.0.0.1";
  settings.production_port = 9;
  Config::set_settings(settings);
}

}  // namespace quorbly::test_support
