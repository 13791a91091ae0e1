/*
 * Turns JSON fault descriptions into Fault values and keeps the list of faults the server consults
 * for each request. from_json checks every field and range before it returns a Fault.
 * FaultPlan::take then scans the faults in the order they were added, under one mutex, matching
 * stage, method and path glob. Each match is counted against the fault's uses, and the fault is
 * dropped when its uses run out.
 */
#include "tools/devserver/fault_plan.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <regex>

namespace quorbly::devserver {

std::optional<Fault::Kind> Fault::kind_named(const std::string& name) {
  static const std::map<std::string, Kind> kinds = {{"status_500", Kind::status_500},
                                                    {"not_json", Kind::not_json},
                                                    {"drop", Kind::drop},
                                                    {"delay", Kind::delay},
                                                    {"refuse", Kind::refuse}};
  auto found = kinds.find(name);
  if (found == kinds.end()) return std::nullopt;
  return found->second;
}

std::optional<Fault> Fault::from_json(const nlohmann::json& description, std::string* error) {
  auto fail = [error](const std::string& text) -> std::optional<Fault> {
    if (error) *error = text;
    return std::nullopt;
  };
  if (!description.is_object()) return fail("a fault is a JSON object");
  // Unknown keys are refused before anything else, so a misspelt field is reported instead of
  // quietly taking its default.
  for (const auto& [key, value] : description.items()) {
    if (key != "kind" && key != "method" && key != "path" && key != "count" && key != "ms") {
      return fail("unknown fault parameter: " + key);
    }
  }
  Fault fault;
  const auto kind = description.find("kind");
  if (kind == description.end() || !kind->is_string()) return fail("a fault needs a kind");
  auto named = kind_named(kind->get<std::string>());
  if (!named) return fail("unknown fault kind: " + kind->get<std::string>());
  fault.kind = *named;
  if (auto m = description.find("method"); m != description.end()) {
    // The method must be one to sixteen capital letters; a lower-case "get" is refused.
    static const std::regex method("[A-Z]{1,16}");
    if (!m->is_string() || !std::regex_match(m->get<std::string>(), method)) {
      return fail("method is an HTTP method in capitals");
    }
    fault.method = m->get<std::string>();
  }
  if (auto p = description.find("path"); p != description.end()) {
    if (!p->is_string() || p->get<std::string>().empty()) return fail("path is a text");
    fault.path = p->get<std::string>();
  }
  // Zero is refused and the value must fit an int; a negative value keeps the fault in force for
  // every request.
  if (auto c = description.find("count"); c != description.end()) {
    if (!c->is_number_integer() || c->get<long long>() == 0 ||
        c->get<long long>() > std::numeric_limits<int>::max() ||
        c->get<long long>() < std::numeric_limits<int>::min()) {
      return fail("count is a whole number other than 0");
    }
    fault.count = static_cast<int>(c->get<long long>());
  }
  if (auto d = description.find("ms"); d != description.end()) {
    std::string reason;
    if (!duration_from_json(*d, &fault.duration, &reason)) return fail(reason);
  }
  return fault;
}

bool Fault::duration_from_json(const nlohmann::json& ms, std::chrono::milliseconds* duration,
                               std::string* error) {
  // kLongestDuration is 24 hours, so the bound is 86400000. A value of 1500 is read as 1.5 s,
  // while -1, 2.5 or "10" are refused.
  const long long longest = kLongestDuration.count();
  bool fits = false;
  if (ms.is_number_unsigned()) {  // values past the signed range are numbers too
    fits = ms.get<std::uint64_t>() <= static_cast<std::uint64_t>(longest);
  } else if (ms.is_number_integer()) {
    fits = ms.get<long long>() >= 0 && ms.get<long long>() <= longest;
  }
  if (!fits) {
    if (error) {
      *error = "ms is a whole number of milliseconds from 0 to " + std::to_string(longest);
    }
    return false;
  }
  *duration = std::chrono::milliseconds(ms.get<long long>());
  return true;
}

bool FaultPlan::glob_matches(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  // Trailing stars may match an empty rest, so "/x*" matches "/x".
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

void FaultPlan::add(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultPlan::take(const std::string& method, const std::string& path,
                                     Stage stage) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const bool delay = it->kind == Fault::Kind::delay;
    // Stage::any skips neither test, so a caller using it gets delays and answering faults alike.
    if ((stage == Stage::before_body && !delay) || (stage == Stage::answering && delay)) continue;
    if (!it->method.empty() && it->method != method) continue;
    if (!glob_matches(it->path, path)) continue;
    // The copy is taken before the count is lowered, so the caller sees the count as it was.
    Fault fault = *it;
    // Only positive counts are used up; with count 2, the second match erases the fault. The
    // iterator is not touched after erase because the function returns at once.
    if (it->count > 0 && --it->count == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

}  // namespace quorbly::devserver
