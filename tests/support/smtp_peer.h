#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

// The SMTP server of tests/peers/smtp_peer.js (npm's smtp-server, TLS from the first byte,
// XOAUTH2 accepted for one token, or for those a
// loopback user-information address accepts) on a free loopback port, stopped by its pid when this
// object goes away. What it saw (connections, sign-in attempts, messages parsed by mailparser) is
// read back from its record file.
class SmtpPeer {
 public:
  struct Options {
    std::filesystem::path certificate;
    std::filesystem::path key;
    std::string token;
    bool silent = false;  // completes the TLS handshake, then never greets
  };

  // With `token_check_url` (http://127.0.0.1:port/...), a token is also accepted when this
  // user-information address answers 200 to it.
  SmtpPeer(const std::filesystem::path& folder, Options options,
           const std::string& token_check_url = {});

  bool started() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int port() const { return port_; }

  // Every record, or those of one event ("connect", "auth", "message"), in order.
  std::vector<nlohmann::json> records(const std::string& event = {}) const;

 private:
  std::filesystem::path record_file_;
  std::filesystem::path log_file_;
  ChildProcess process_;
  int port_ = 0;
  std::string error_;
};

}  // namespace quorbly::test_support
