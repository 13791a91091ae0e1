#include "tests/platform/net/test_certificates.h"

#include <fstream>
#include <vector>

#include "tests/support/child_process.h"

namespace quorbly::testing {

namespace {

bool run_openssl(const std::filesystem::path& dir, std::vector<std::string> arguments) {
  static const std::string openssl = find_program("openssl");
  if (openssl.empty()) return false;
  arguments.insert(arguments.begin(), openssl);
  ChildProcess process(arguments, {}, dir / "openssl.log");
  return process.wait(std::chrono::seconds(60)) == 0;
}

bool make_server_certificate(const std::filesystem::path& dir, const std::string& name,
                             const std::string& alt_names) {
  const auto key = (dir / (name + ".key")).string();
  const auto csr = (dir / (name + ".csr")).string();
  const auto ext = (dir / (name + ".ext")).string();
  std::ofstream(ext) << "subjectAltName=" << alt_names << "\n";
  return run_openssl(dir, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + name}) &&
         run_openssl(dir, {"x509", "-req", "-in", csr, "-CA", (dir / "ca.pem").string(), "-CAkey",
                           (dir / "ca.key").string(), "-CAcreateserial", "-days", "2", "-out",
                           (dir / (name + ".pem")).string(), "-extfile", ext});
}

}  // namespace

TestCertificates TestCertificates::make(const std::filesystem::path& dir) {
  TestCertificates certificates;
  certificates.ca_file = dir / "ca.pem";
  certificates.server_cert = dir / "server.pem";
  certificates.server_key = dir / "server.key";
  certificates.wrong_host_cert = dir / "wrong.pem";
  certificates.wrong_host_key = dir / "wrong.key";
  certificates.ok =
      run_openssl(dir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", (dir / "ca.key").string(), "-out",
                        certificates.ca_file.string(), "-days", "2", "-subj", "/CN=Test Authority",
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"}) &&
      make_server_certificate(dir, "server", "DNS:localhost,IP:127.0.0.1") &&
      make_server_certificate(dir, "wrong", "DNS:other.example");
  return certificates;
}

}  // namespace quorbly::testing
