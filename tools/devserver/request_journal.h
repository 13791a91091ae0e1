#pragma once

#include <cstddef>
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
  std::string body;  // form and other bodies; empty for multipart
  std::vector<ReceivedPart> parts;
  int status = 0;

  std::string header(const std::string& name) const;
  nlohmann::json to_json() const;
};

// Every request received since the last clear, in the order they were answered.
class RequestJournal {
 public:
  void record(ReceivedRequest request);
  std::vector<ReceivedRequest> requests() const;
  void clear();
  nlohmann::json to_json() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
};

}  // namespace quorbly::devserver
