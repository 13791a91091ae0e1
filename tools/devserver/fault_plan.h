#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorbly::devserver {

// A failure the server is told to produce for matching requests.
struct Fault {
  enum class Kind {
    status_500,  // a 500 reply with a JSON error
    not_json,    // a 200 reply with an HTML body
    drop,        // the connection is closed before the reply is complete
    delay,       // the request is handled normally after a pause
    refuse,      // the connection is dropped and the server stops listening for a while
  };
  Kind kind = Kind::status_500;
  std::string method;      // empty: any method
  std::string path = "*";  // glob: "*" matches any run of characters
  int count = 1;           // how many requests it applies to; negative: every request
  std::chrono::milliseconds duration{0};  // the pause of a delay, the time a refusal lasts

  // The longest pause or refusal: far past any test's, and far from any clock's range.
  static constexpr std::chrono::milliseconds kLongestDuration = std::chrono::hours(24);

  static std::optional<Fault> from_json(const nlohmann::json& description, std::string* error);
  // Reads a duration given as "ms": a whole number of milliseconds from 0 to kLongestDuration.
  // False with the reason otherwise.
  static bool duration_from_json(const nlohmann::json& ms, std::chrono::milliseconds* duration,
                                 std::string* error);
  static std::optional<Kind> kind_named(const std::string& name);
};

// The faults in force, matched in the order they were added.
class FaultPlan {
 public:
  void add(Fault fault);
  void clear();
  // Which faults a caller handles: delays act before the request's body is read, the others
  // answer in its place once it has been read.
  enum class Stage { any, before_body, answering };
  // The fault that applies to this request, used up by one; none when nothing matches.
  std::optional<Fault> take(const std::string& method, const std::string& path,
                            Stage stage = Stage::any);

  static bool glob_matches(const std::string& pattern, const std::string& text);

 private:
  std::mutex mutex_;
  std::vector<Fault> faults_;
};

}  // namespace quorbly::devserver
