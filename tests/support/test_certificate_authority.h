#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

// A certificate authority made for one test with the openssl command, and the server
// certificates it issues. Its certificate is the trust store that clients under test are given.
class TestCertificateAuthority {
 public:
  struct Issued {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, unencrypted
  };

  TestCertificateAuthority(std::filesystem::path folder, std::string name);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::filesystem::path& certificate() const { return certificate_; }

  // A server certificate for the names given (host names or IP addresses), valid for a day.
  // Returns empty paths on failure (see error()).
  Issued issue(const std::string& stem, const std::vector<std::string>& names);

 private:
  bool openssl(std::vector<std::string> arguments);

  std::filesystem::path folder_;
  std::string stem_;
  std::filesystem::path certificate_;
  std::filesystem::path key_;
  std::string error_;
};

// An authority in a fresh temporary folder with its certificate for "localhost": what a test
// suite's TLS peers on loopback need.
struct LocalhostAuthority {
  explicit LocalhostAuthority(const std::string& name)
      : authority(make_temp_dir("test-ca"), name),
        localhost(authority.issue("localhost", {"localhost"})) {}
  TestCertificateAuthority authority;
  TestCertificateAuthority::Issued localhost;
};

}  // namespace quorbly::test_support
