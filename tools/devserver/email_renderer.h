#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorbly::devserver {

// The HTML message the service sends for a shared screencast, and the outbox file of a delivery.
// Every text that came from a user is escaped.
class EmailRenderer {
 public:
  static std::string html_body(const std::string& sender_name, const std::string& message,
                               const nlohmann::json& screencast);
  // A message file: headers (one line each; line breaks in values become blanks), a blank line
  // and the HTML body.
  static std::string outbox_message(const std::string& from,
                                    const std::vector<std::string>& recipients,
                                    const std::string& subject, const std::string& html);
  static std::string escape_html(const std::string& text);
};

}  // namespace quorbly::devserver
