#include "tools/devserver/request_journal.h"

#include <strings.h>

namespace quorbly::devserver {

std::string ReceivedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

nlohmann::json ReceivedRequest::to_json() const {
  nlohmann::json parts_json = nlohmann::json::array();
  for (const auto& part : parts) {
    parts_json.push_back({{"name", part.name},
                          {"file_name", part.file_name},
                          {"content_type", part.content_type},
                          {"content", part.content},
                          {"size", part.size}});
  }
  nlohmann::json headers_json = nlohmann::json::array();
  for (const auto& [key, value] : headers)
    headers_json.push_back({key, value});
  return {{"method", method}, {"path", path},        {"query", query},  {"headers", headers_json},
          {"body", body},     {"parts", parts_json}, {"status", status}};
}

void RequestJournal::record(ReceivedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::vector<ReceivedRequest> RequestJournal::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RequestJournal::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

nlohmann::json RequestJournal::to_json() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& request : requests())
    list.push_back(request.to_json());
  return {{"requests", list}};
}

}  // namespace quorbly::devserver
