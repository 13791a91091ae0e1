#pragma once

#include <httplib.h>

#include <chrono>

#include "tools/devserver/connection_stream.h"

namespace quorbly::devserver {

// The development server's HTTP server: httplib's, with each connection read through a
// ConnectionStream (a time budget for every request, and waits that end when the server stops)
// and served on ConnectionThreads. A route that answers before reading a request's body (a body
// too large, say) asks for the connection to be closed once the reply is out.
class DevHttpServer : public httplib::Server {
 public:
  DevHttpServer(ConnectionStream::Limits limits, size_t most_connections);

  // From a handler of the request being served: close its connection after the reply.
  static void close_after_reply();
  // After binding: lets many connections wait to be accepted. httplib's queue holds five, and a
  // connection beyond them is dropped and tried again by its client a second or more later.
  void widen_backlog();

 private:
  bool process_and_close_socket(socket_t socket) override;

  ConnectionStream::Limits limits_;
};

}  // namespace quorbly::devserver
