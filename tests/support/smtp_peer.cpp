/*
 * Starts the Node SMTP peer script from the source tree's tests/peers folder and reads back the
 * JSON lines it records. The constructor first checks that node and the smtp-server package are
 * present. It then tries up to three times: pick a free port, clear the previous attempt's record
 * and log, launch, and wait for the listening line in the log. error_ is cleared on the first
 * success and otherwise holds the last attempt's log. records() parses the record file on each
 * call, so it sees everything recorded so far.
 */
#include "tests/support/smtp_peer.h"

#include <fstream>
#include <sstream>

namespace quorbly::test_support {

SmtpPeer::SmtpPeer(const std::filesystem::path& folder, Options options,
                   const std::string& token_check_url)
    : record_file_(folder / "smtp-peer-records.jsonl"), log_file_(folder / "smtp-peer.log") {
  std::filesystem::path peers = std::filesystem::path(QUORBLY_SOURCE_DIR) / "tests" / "peers";
  std::string node = find_program("node");
  if (node.empty()) {
    error_ = "node is not installed";
    return;
  }
  if (!std::filesystem::exists(peers / "node_modules" / "smtp-server")) {
    error_ = "the test peers' npm packages are missing: run `npm ci` in tests/peers";
    return;
  }
  // A port found free may be taken before the server binds it: try a few.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_tcp_port();
    // Cleared so an earlier attempt's listening line or records cannot be taken for this
    // attempt's.
    std::filesystem::remove(record_file_);
    std::filesystem::remove(log_file_);
    std::vector<std::string> arguments = {node,       (peers / "smtp_peer.js").string(),
                                          "--port",   std::to_string(port_),
                                          "--cert",   options.certificate.string(),
                                          "--key",    options.key.string(),
                                          "--token",  options.token,
                                          "--record", record_file_.string(),
                                          "--mode",   options.silent ? "silent" : "normal"};
    if (!token_check_url.empty()) {
      arguments.insert(arguments.end(), {"--token-check", token_check_url});
    }
    process_ = ChildProcess(arguments, {}, log_file_);
    // Ends early if the peer exits; the running() check after the wait tells that case apart.
    bool listening = wait_until([&] {
      return read_text_file(log_file_).find("SMTP peer listening") != std::string::npos ||
             !process_.running();
    });
    if (listening && process_.running()) {
      error_.clear();
      return;
    }
    error_ = "the SMTP peer did not start: " + read_text_file(log_file_);
    process_.stop();
  }
}

std::vector<nlohmann::json> SmtpPeer::records(const std::string& event) const {
  std::vector<nlohmann::json> found;
  std::ifstream in(record_file_);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Parsing without exceptions: a malformed or half-written line comes back discarded and is
    // skipped. A record with no event matches only the empty filter.
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded()) continue;
    if (event.empty() || record.value("event", "") == event) found.push_back(std::move(record));
  }
  return found;
}

}  // namespace quorbly::test_support
