/*
 * Checks for updates against a JSON feed. check fetches the feed address on the shared network
 * thread, judge parses the body and compares its version with the running one, and the result
 * reaches the completion on the main queue. Versions are compared as lists of numbers from
 * version_parts. Both the feed address and its download address must be https, or plain http to
 * this computer. A failure at any step comes back as a failed result with a reason, not as a
 * thrown error.
 */
#include "platform/net/update_feed.h"

#include <memory>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/json_text.h"
#include "platform/net/http_request.h"
#include "platform/net/network_thread.h"
#include "platform/net/url.h"

namespace platform::net {

namespace {

// The most feed bytes the request is told to accept.
constexpr std::size_t kMaxFeedBytes = 64 * 1024;

// Splits dotted numbers into their values, e.g. "1.10.3" gives {1, 10, 3}. It gives nothing for an
// empty part ("1..2", ".5", "2."), any character other than a digit or dot, a part longer than
// nine digits, or text over 64 characters; the nine-digit limit keeps every part within a long.
std::optional<std::vector<long>> version_parts(const std::string& text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::vector<long> parts;
  long part = 0;
  int digits = 0;
  // The loop runs one step past the end, so the last part is closed the same way as one followed
  // by a dot.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0) return std::nullopt;
      parts.push_back(part);
      part = 0;
      digits = 0;
    } else if (text[i] >= '0' && text[i] <= '9' && digits < 9) {
      part = part * 10 + (text[i] - '0');
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  return parts;
}

}  // namespace

std::optional<int> UpdateFeed::compare_versions(const std::string& a, const std::string& b) {
  auto left = version_parts(a);
  auto right = version_parts(b);
  if (!left || !right) return std::nullopt;
  // Missing parts count as 0 and parts compare as numbers: "1.10" against "1.9" stops at 10 > 9
  // and gives 1.
  for (std::size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
    const long x = i < left->size() ? (*left)[i] : 0;
    const long y = i < right->size() ? (*right)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::optional<UpdateFeed> UpdateFeed::parse(const std::string& text, std::string* error) {
  auto fail = [error](std::string reason) -> std::optional<UpdateFeed> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  const nlohmann::json json = core::parse_json(text);
  if (json.is_discarded() || !json.is_object()) return fail("the feed is not a JSON object");
  const auto version = json.find("version");
  // The feed's version is checked here, so judge's later comparison can fail only on the running
  // version.
  if (version == json.end() || !version->is_string() || !version_parts(version->get<std::string>()))
    return fail("the feed has no version of dotted numbers");
  const auto download = json.find("download_url");
  if (download == json.end() || !download->is_string())
    return fail("the feed has no download address");
  auto url = Url::parse(download->get<std::string>());
  if (!url || !url->is_allowed_transport()) return fail("the feed's download address is not https");
  return UpdateFeed{version->get<std::string>(), download->get<std::string>()};
}

UpdateChecker::UpdateChecker(std::string feed_url, std::string current_version, std::string ca_file)
    : feed_url_(std::move(feed_url)),
      current_version_(std::move(current_version)),
      ca_file_(std::move(ca_file)) {}

UpdateCheckResult UpdateChecker::judge(const std::string& text,
                                       const std::string& current_version) {
  UpdateCheckResult result;
  auto feed = UpdateFeed::parse(text, &result.error);
  if (!feed) return result;
  auto order = UpdateFeed::compare_versions(feed->version, current_version);
  if (!order) {
    result.error = "the running version is not of dotted numbers";
    return result;
  }
  // A feed older than the running version also counts as up_to_date; only a strictly newer one is
  // newer_version.
  result.outcome = *order > 0 ? UpdateCheckResult::Outcome::newer_version
                              : UpdateCheckResult::Outcome::up_to_date;
  result.feed = std::move(*feed);
  return result;
}

void UpdateChecker::check(Completion completion) const {
  // finish copies the result into a task for the main queue; with no completion nothing is posted,
  // though the request still runs.
  auto finish = [completion = std::move(completion)](UpdateCheckResult result) {
    if (!completion) return;
    core::DispatchQueue::main().async(
        [completion, result = std::move(result)] { completion(result); });
  };
  auto url = Url::parse(feed_url_);
  if (!url || !url->is_allowed_transport()) {
    UpdateCheckResult result;
    result.error = "the update feed's address is not https";
    finish(std::move(result));
    return;
  }
  HttpRequest request;
  request.url = feed_url_;
  request.headers = {{"Accept", "application/json"}};
  request.max_response_bytes = kMaxFeedBytes;
  request.ca_file = ca_file_;
  request.timeouts.total = std::chrono::seconds(30);
  NetworkThread::shared().perform(std::move(request), nullptr,
                                  [finish, version = current_version_](HttpResponse response) {
                                    UpdateCheckResult result;
                                    if (response.transport_failed()) {
                                      result.error = response.description();
                                    } else if (response.status < 200 || response.status > 299) {
                                      result.error = response.description();
                                    } else {
                                      result = judge(response.body, version);
                                    }
                                    finish(std::move(result));
                                  });
}

}  // namespace platform::net
