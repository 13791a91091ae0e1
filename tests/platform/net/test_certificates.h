#pragma once

#include <filesystem>
#include <string>

namespace quorbly::test_support {

// A throw-away certificate authority and two server certificates signed by it (made with the
// openssl tool): one for localhost and 127.0.0.1, one for another host name only.
struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
  std::filesystem::path wrong_host_cert;
  std::filesystem::path wrong_host_key;
  bool ok = false;

  static TestCertificates make(const std::filesystem::path& dir);
};

}  // namespace quorbly::test_support
