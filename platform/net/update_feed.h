#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform::net {

// The newest release as an update feed announces it: a JSON object with "version" (dotted
// numbers) and "download_url" (the page to get it from, https or plain http to this computer).
struct UpdateFeed {
  std::string version;
  std::string download_url;

  // Nothing (with the reason in `error`) when the text is not such an object.
  static std::optional<UpdateFeed> parse(const std::string& text, std::string* error = nullptr);
  // Below zero, zero or above zero as `a` is older than, equal to or newer than `b`; missing
  // parts count as 0 ("1.2" equals "1.2.0"). Nothing when either is not dotted numbers.
  static std::optional<int> compare_versions(const std::string& a, const std::string& b);
};

// The outcome of one check.
struct UpdateCheckResult {
  enum class Outcome { newer_version, up_to_date, failed };
  Outcome outcome = Outcome::failed;
  UpdateFeed feed;    // for newer_version and up_to_date
  std::string error;  // for failed: what went wrong, fit for a log line
};

// Fetches the feed over HTTPS (plain HTTP only to this computer) and compares its version with
// the running one. It only reads the feed: nothing is downloaded or run. The completion comes on
// the main queue.
class UpdateChecker {
 public:
  using Completion = std::function<void(const UpdateCheckResult& result)>;

  UpdateChecker(std::string feed_url, std::string current_version, std::string ca_file = "");
  void check(Completion completion) const;

  const std::string& feed_url() const { return feed_url_; }
  const std::string& current_version() const { return current_version_; }

  // The judgement of a fetched feed text.
  static UpdateCheckResult judge(const std::string& text, const std::string& current_version);

 private:
  std::string feed_url_;
  std::string current_version_;
  std::string ca_file_;
};

}  // namespace platform::net
