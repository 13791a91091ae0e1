#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/models/record.h"

namespace quorbly {

// A single-sign-on token of the web service: appended to a watch page's address, it opens the
// page signed in.
class SSOToken final : public Record {
 public:
  using Time = std::chrono::sys_seconds;

  SSOToken() = default;
  explicit SSOToken(const Attributes& attributes);

  // From one token object of the web service's reply; null when it is not an object or holds no
  // token text.
  static std::shared_ptr<SSOToken> from_json(const nlohmann::json& reply);

  const std::string& token() const { return token_; }
  // After this time the token is no longer used; none when the reply's time was not in the one
  // accepted form ("yyyy-MM-dd'T'HH:mm:ss'Z'", UTC).
  const std::optional<Time>& expires_at() const { return expires_at_; }

  void set_token(std::string value) { token_ = std::move(value); }
  void set_expires_at(std::optional<Time> value) { expires_at_ = value; }

  // Still usable at `now`: it has a token and an expiry time not earlier than now.
  bool is_valid_at(std::chrono::system_clock::time_point now) const;

 protected:
  bool write_attribute(std::string_view name, const nlohmann::json& value) override;

 private:
  std::string token_;
  std::optional<Time> expires_at_;
};

}  // namespace quorbly
