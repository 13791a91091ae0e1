/*
 * Serves each accepted connection of the development server. Requests are read through a
 * ConnectionStream in a keep-alive loop that ends when the client stays idle, the allowance of
 * requests runs out, the server stops, or a handler asks to close. Input that no handler read is
 * then drained before the socket is shut down and closed. Handlers ask to close through a
 * thread-local flag, which works because one thread serves the whole connection.
 */
#include "tools/devserver/dev_http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include "tools/devserver/connection_threads.h"

namespace quorbly::devserver {

namespace {

// Set by a handler on the thread that serves the connection.
thread_local bool closing_after_reply = false;

}  // namespace

DevHttpServer::DevHttpServer(ConnectionStream::Limits limits, size_t most_connections)
    : limits_(limits) {
  new_task_queue = [most_connections] {
    return std::make_unique<ConnectionThreads>(most_connections).release();  // the server owns it
  };
}

void DevHttpServer::close_after_reply() {
  closing_after_reply = true;
}

void DevHttpServer::widen_backlog() {
  ::listen(svr_sock_, SOMAXCONN);
}

bool DevHttpServer::process_and_close_socket(socket_t socket) {
  // The stream's predicate reports a stop once the listening socket is invalid, so its waits end
  // when the server stops.
  ConnectionStream stream(socket, limits_, [this] { return svr_sock_ == INVALID_SOCKET; });
  const std::chrono::seconds idle(keep_alive_timeout_sec_);
  bool served = false;
  bool unread_bytes = false;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (!stream.wait_for_request(idle)) break;
    stream.begin_request();
    // The flag outlives a request on this thread, so it is cleared before each one.
    closing_after_reply = false;
    bool closed = false;
    // On the last allowed request (left == 1), httplib is told to close the connection after
    // replying.
    served = process_request(stream, left == 1, closed, nullptr);
    unread_bytes = !served || closing_after_reply;
    if (unread_bytes || closed) break;
  }
  if (unread_bytes) stream.drain();
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
  return served;
}

}  // namespace quorbly::devserver
