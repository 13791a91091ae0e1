#include "tests/platform/net/test_certificates.h"

#include "tests/support/test_certificate_authority.h"

namespace quorbly::test_support {

TestCertificates TestCertificates::make(const std::filesystem::path& dir) {
  TestCertificateAuthority authority(dir, "ca");
  TestCertificateAuthority::Issued server = authority.issue("server", {"localhost", "127.0.0.1"});
  TestCertificateAuthority::Issued wrong = authority.issue("wrong", {"other.example"});
  TestCertificates certificates;
  certificates.ca_file = authority.certificate();
  certificates.server_cert = server.certificate;
  certificates.server_key = server.key;
  certificates.wrong_host_cert = wrong.certificate;
  certificates.wrong_host_key = wrong.key;
  // ok is false if the authority reports a failure or either issued certificate path is empty, so
  // callers should check it before using any path.
  certificates.ok = authority.ok() && !server.certificate.empty() && !wrong.certificate.empty();
  return certificates;
}

}  // namespace quorbly::test_support
