/*
 * Makes a throwaway certificate authority and its server certificates by running the openssl
 * command as a child process, one run per step. The constructor makes the self-signed authority
 * certificate and key in the folder. issue() writes an extension file, makes a key and signing
 * request, and has the authority sign it. A failing run leaves a message in error_, which makes
 * ok() false and turns later issue() calls into empty results.
 */
#include "tests/support/test_certificate_authority.h"

#include <arpa/inet.h>

#include <chrono>
#include <fstream>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

namespace {

// True for a literal IPv4 or IPv6 address, which the certificate lists as IP: rather than DNS:.
// The 16-byte buffer holds either form.
bool is_ip_address(const std::string& name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// Arguments shared by both key-making runs: a new P-256 elliptic-curve key, written without a
// passphrase.
const char* kEcKey[] = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)),
      stem_(name),
      certificate_(folder_ / (name + ".pem")),
      key_(folder_ / (name + ".key")) {
  std::filesystem::create_directories(folder_);
  std::vector<std::string> arguments = {"req", "-x509"};
  arguments.insert(arguments.end(), std::begin(kEcKey), std::end(kEcKey));
  arguments.insert(arguments.end(),
                   {"-keyout", key_.string(), "-out", certificate_.string(), "-days", "2", "-subj",
                    "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"});
  // Its result is not checked here; a failure stays in error_ for ok() and issue() to see.
  openssl(arguments);
}

TestCertificateAuthority::Issued TestCertificateAuthority::issue(
    const std::string& stem, const std::vector<std::string>& names) {
  if (!ok() || names.empty()) return {};
  Issued issued{folder_ / (stem + ".pem"), folder_ / (stem + ".key")};
  auto request = folder_ / (stem + ".csr");
  auto extensions = folder_ / (stem + ".ext");
  {
    std::ofstream out(extensions);
    out << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
        << "extendedKeyUsage=serverAuth\nsubjectAltName=";
    for (std::size_t i = 0; i < names.size(); ++i) {
      out << (i ? "," : "") << (is_ip_address(names[i]) ? "IP:" : "DNS:") << names[i];
    }
    out << "\n";
  }
  std::vector<std::string> make_request = {"req", "-new"};
  make_request.insert(make_request.end(), std::begin(kEcKey), std::end(kEcKey));
  make_request.insert(make_request.end(), {"-keyout", issued.key.string(), "-out", request.string(),
                                           "-subj", "/CN=" + names.front()});
  if (!openssl(make_request)) return {};
  if (!openssl({"x509", "-req", "-in", request.string(), "-CA", certificate_.string(), "-CAkey",
                key_.string(), "-CAcreateserial", "-out", issued.certificate.string(), "-days", "1",
                "-extfile", extensions.string()})) {
    return {};
  }
  return issued;
}

bool TestCertificateAuthority::openssl(std::vector<std::string> arguments) {
  std::string program = find_program("openssl");
  if (program.empty()) {
    error_ = "the openssl command is not installed";
    return false;
  }
  arguments.insert(arguments.begin(), program);
  auto log = folder_ / (stem_ + "-openssl.log");
  ChildProcess process(arguments, {}, log);
  int status = process.wait(std::chrono::seconds(60));
  if (status != 0) {
    // arguments[1] is the subcommand, such as req or x509, because the program path was put in
    // front of it.
    error_ = "openssl " + arguments[1] + " failed (status " + std::to_string(status) + "), see " +
             log.string();
    return false;
  }
  return true;
}

}  // namespace quorbly::test_support
