/*
 * Keeps a bounded, thread-safe log of received requests and turns it into JSON with the secrets
 * hidden. record cuts long bodies and part contents, appends the request under the mutex, and
 * drops the oldest entries until both the entry limit and the byte limit hold. to_json copies the
 * list under the lock, then masks each copy and escapes its texts outside the lock. masked relies
 * on is_secret_name and mask_form to find secret form fields by name.
 */
#include "tools/devserver/request_journal.h"

#include <strings.h>

#include <algorithm>
#include <array>

#include "tools/devserver/form_decoder.h"
#include "tools/devserver/utf8_text.h"

namespace quorbly::devserver {

namespace {

constexpr const char* kMasked = "[masked]";

// Whether a form key names a secret, by its innermost name: "password", "user[password]".
bool is_secret_name(std::string_view key) {
  static constexpr std::array<const char*, 10> kSecrets = {
      "password",     "password_confirmation", "auth_token",    "sso_token",     "token",
      "access_token", "refresh_token",         "client_secret", "code_verifier", "code"};
  // Only the last bracketed name counts: "a[b][token]" is checked as "token", and a key with no
  // brackets is checked whole. Matching ignores case and needs the same length, so "tokens" is not
  // a secret.
  if (!key.empty() && key.back() == ']') {
    key.remove_suffix(1);
    if (const size_t open = key.rfind('['); open != std::string_view::npos) {
      key.remove_prefix(open + 1);
    }
  }
  return std::any_of(kSecrets.begin(), kSecrets.end(), [key](const char* secret) {
    return key.size() == std::char_traits<char>::length(secret) &&
           strncasecmp(key.data(), secret, key.size()) == 0;
  });
}

// A form-encoded text with the values of secret fields masked.
std::string mask_form(const std::string& encoded) {
  std::string out;
  size_t start = 0;
  // Using <= lets an empty text or a trailing '&' yield an empty pair, so the separators come out
  // as they went in: "a=1&token=x" becomes "a=1&token=[masked]". A pair with no '=' is copied
  // unchanged.
  while (start <= encoded.size()) {
    size_t end = encoded.find('&', start);
    if (end == std::string::npos) end = encoded.size();
    std::string pair = encoded.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos &&
        is_secret_name(FormDecoder::percent_decode(pair.substr(0, equals)))) {
      pair = pair.substr(0, equals + 1) + kMasked;
    }
    if (start > 0) out += '&';
    out += pair;
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string ReceivedRequest::header(const std::string& name) const {
  // Returns the value of the first header whose name matches regardless of case; a missing header
  // and an empty one both give an empty text.
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

// Counts only the bytes of its texts, not the memory the containers use; this is the measure the
// journal's byte limit applies.
std::size_t ReceivedRequest::size() const {
  std::size_t total = method.size() + path.size() + query.size() + body.size();
  for (const auto& [key, value] : headers)
    total += key.size() + value.size();
  for (const auto& part : parts)
    total +=
        part.name.size() + part.file_name.size() + part.content_type.size() + part.content.size();
  return total;
}

ReceivedRequest ReceivedRequest::masked() const {
  ReceivedRequest copy = *this;
  for (auto& [key, value] : copy.headers) {
    if (strcasecmp(key.c_str(), "Authorization") == 0 ||
        strcasecmp(key.c_str(), "Proxy-Authorization") == 0 ||
        strcasecmp(key.c_str(), "Cookie") == 0) {
      value = kMasked;
    } else if (strcasecmp(key.c_str(), "User-Agent") == 0) {
      if (const size_t at = value.find(" user_auth="); at != std::string::npos) {
        // 11 is the length of " user_auth=", so the text up to and including '=' stays and only
        // what follows it is masked.
        value = value.substr(0, at + 11) + kMasked;
      }
    }
  }
  copy.query = mask_form(query);
  // Body fields are masked only for form-encoded bodies; other bodies are left as received.
  if (header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
    copy.body = mask_form(body);
  }
  for (auto& part : copy.parts) {
    // File parts are left alone; only field parts named for a secret lose their content.
    if (part.file_name.empty() && is_secret_name(part.name)) part.content = kMasked;
  }
  return copy;
}

nlohmann::json ReceivedRequest::to_json() const {
  // Whatever bytes came are shown; JSON holds only UTF-8, so the others are escaped.
  const auto text = [](const std::string& bytes) { return Utf8Text::escaped(bytes); };
  nlohmann::json parts_json = nlohmann::json::array();
  for (const auto& part : parts) {
    parts_json.push_back({{"name", text(part.name)},
                          {"file_name", text(part.file_name)},
                          {"content_type", text(part.content_type)},
                          {"content", text(part.content)},
                          {"size", part.size}});
  }
  nlohmann::json headers_json = nlohmann::json::array();
  for (const auto& [key, value] : headers)
    headers_json.push_back({text(key), text(value)});
  return {{"method", text(method)},  {"path", text(path)}, {"query", text(query)},
          {"headers", headers_json}, {"body", text(body)}, {"body_size", body_size},
          {"parts", parts_json},     {"status", status}};
}

RequestJournal::RequestJournal() : RequestJournal(Limits()) {}

RequestJournal::RequestJournal(Limits limits) : limits_(limits) {}

void RequestJournal::record(ReceivedRequest request) {
  // A caller that already set body_size, for a body cut before this call, keeps the larger value.
  request.body_size = std::max(request.body_size, request.body.size());
  if (request.body.size() > limits_.max_body_bytes) request.body.resize(limits_.max_body_bytes);
  for (auto& part : request.parts) {
    if (part.content.size() > limits_.max_body_bytes) part.content.resize(limits_.max_body_bytes);
  }
  std::lock_guard lock(mutex_);
  bytes_ += request.size();
  requests_.push_back(std::move(request));
  // A single request larger than max_bytes evicts everything, itself included, and leaves the
  // journal empty. bytes_ counts the cut sizes, so removing the front subtracts exactly what was
  // added for it.
  while (!requests_.empty() &&
         (requests_.size() > limits_.max_entries || bytes_ > limits_.max_bytes)) {
    bytes_ -= requests_.front().size();
    requests_.pop_front();
  }
}

std::vector<ReceivedRequest> RequestJournal::requests() const {
  std::lock_guard lock(mutex_);
  return {requests_.begin(), requests_.end()};
}

void RequestJournal::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  bytes_ = 0;
}

nlohmann::json RequestJournal::to_json() const {
  nlohmann::json list = nlohmann::json::array();
  // requests() takes the lock and returns a copy, so the masking and escaping run without holding
  // the mutex.
  for (const auto& request : requests())
    list.push_back(request.masked().to_json());
  return {{"requests", list}};
}

}  // namespace quorbly::devserver
