#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorbly::devserver {

// One part of a multipart body as received.
struct ReceivedPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string content;  // kept for fields; files keep only their size
  std::size_t size = 0;
};

// One request as the server received it, for tests to inspect.
struct ReceivedRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw query, without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // form and other bodies; empty for multipart; cut to the journal's limit
  std::size_t body_size = 0;  // the size of the body as received
  std::vector<ReceivedPart> parts;
  int status = 0;

  std::string header(const std::string& name) const;
  // The bytes it holds.
  std::size_t size() const;
  // A copy with passwords, tokens and secrets replaced by "[masked]": in credential headers, the
  // User-Agent's user token, and form fields, query parameters and parts named for a secret.
  ReceivedRequest masked() const;
  // Its texts as UTF-8: a byte that is not part of UTF-8 becomes "\xHH", and a backslash "\\".
  nlohmann::json to_json() const;
};

// The latest requests received since the last clear, in the order they were answered. It keeps
// at most `max_entries` requests and `max_bytes` in all, dropping the oldest first; a body longer
// than `max_body_bytes` is kept cut short.
class RequestJournal {
 public:
  struct Limits {
    std::size_t max_entries = 1000;
    std::size_t max_bytes = 8 << 20;
    std::size_t max_body_bytes = 64 << 10;
  };
  RequestJournal();
  explicit RequestJournal(Limits limits);

  void record(ReceivedRequest request);
  // The requests as received.
  std::vector<ReceivedRequest> requests() const;
  void clear();
  // The requests with their secrets masked, for showing outside the process.
  nlohmann::json to_json() const;

 private:
  const Limits limits_;
  mutable std::mutex mutex_;
  std::deque<ReceivedRequest> requests_;
  std::size_t bytes_ = 0;
};

}  // namespace quorbly::devserver
