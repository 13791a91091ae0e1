#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <functional>

namespace quorbly::devserver {

// One connection of the server as httplib reads and writes it, with a budget for each request:
// the time the request may spend waiting for its bytes, head and body together. A client that
// sends a byte now and then never passes a read timeout, but it passes the budget and is let go.
// Every wait also ends when the server is stopping.
class ConnectionStream : public httplib::Stream {
 public:
  struct Limits {
    std::chrono::milliseconds read_timeout{3000};     // the longest wait for one more byte
    std::chrono::milliseconds write_timeout{5000};    // the longest wait to send more
    std::chrono::milliseconds request_budget{30000};  // the longest a request may wait in all
  };

  ConnectionStream(int socket, Limits limits, std::function<bool()> stopping);

  // Waits up to `idle` for the next request's first byte; false when none comes.
  bool wait_for_request(std::chrono::milliseconds idle);
  // Starts the next request's budget.
  void begin_request();
  // Reads and drops what the client still sends, for a little while, so that closing does not
  // reset the connection before the client has read the reply.
  void drain();

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* data, size_t size) override;
  ssize_t write(const char* data, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

 private:
  // Waits for the events within `limit`, in short steps so that a stop is seen; false on a
  // timeout, an error or a stop. The time waited is what it took.
  bool wait(short events, std::chrono::milliseconds limit,
            std::chrono::milliseconds* waited = nullptr) const;
  std::chrono::milliseconds read_limit() const;

  int socket_;
  Limits limits_;
  std::function<bool()> stopping_;
  std::chrono::milliseconds waited_{0};  // by the current request
  std::array<char, 4096> buffer_{};
  size_t buffered_begin_ = 0;
  size_t buffered_end_ = 0;
};

}  // namespace quorbly::devserver
