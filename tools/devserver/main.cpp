// The local development web service: quorbly-devserver [--port N] --data DIR [--api-token T]

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/devserver/dev_server.h"
#include "tools/devserver/google_stand_in.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: quorbly-devserver [--port N] --data DIR [--api-token TOKEN]\n");
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  quorbly::devserver::DevServerOptions options;
  options.api_token = QUORBLY_API_TOKEN;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (argument == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (!end || *end || port < 0 || port > 65535) return usage();
      options.port = static_cast<int>(port);
    } else if (argument == "--data") {
      options.data_dir = value;
    } else if (argument == "--api-token") {
      options.api_token = value;
    } else {
      return usage();
    }
  }
  if (options.data_dir.empty()) return usage();

  // SIGINT and SIGTERM are blocked before any thread starts (so every thread inherits that) and
  // taken here, on the main thread, which then stops everything in one order and exits.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Google's sign-in, token and user-information endpoints for the development build, which
  // presents the same client registration. Made first, so that it outlives the server's routes.
  // A build given no registration of its own uses the stand-in's.
  quorbly::devserver::GoogleStandIn::Options google_options;
  if (std::string(QUORBLY_GOOGLE_CLIENT_ID).size() > 0) {
    google_options.client_id = QUORBLY_GOOGLE_CLIENT_ID;
    google_options.client_secret = QUORBLY_GOOGLE_CLIENT_SECRET;
  }
  quorbly::devserver::GoogleStandIn google(google_options);
  quorbly::devserver::DevServer server(options);
  server.add_routes([&google](httplib::Server& routes) { google.mount(routes); });
  std::string error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "quorbly-devserver: %s\n", error.c_str());
    return 1;
  }
  std::printf("quorbly-devserver listening on %s (data in %s)\n", server.base_url().c_str(),
              options.data_dir.c_str());
  std::fflush(stdout);

  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  server.stop();
  return 0;
}
