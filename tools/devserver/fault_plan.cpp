#include "tools/devserver/fault_plan.h"

#include <algorithm>
#include <map>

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
  Fault fault;
  auto kind = description.value("kind", std::string());
  auto named = kind_named(kind);
  if (!named) return fail("unknown fault kind: " + kind);
  fault.kind = *named;
  if (auto m = description.find("method"); m != description.end() && m->is_string()) {
    fault.method = m->get<std::string>();
  }
  if (auto p = description.find("path"); p != description.end() && p->is_string()) {
    fault.path = p->get<std::string>();
  }
  if (auto c = description.find("count"); c != description.end() && c->is_number_integer()) {
    fault.count = c->get<int>();
  }
  if (auto d = description.find("ms"); d != description.end() && d->is_number_integer()) {
    fault.duration = std::chrono::milliseconds(std::max<long long>(0, d->get<long long>()));
  }
  return fault;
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
    if ((stage == Stage::before_body && !delay) || (stage == Stage::answering && delay)) continue;
    if (!it->method.empty() && it->method != method) continue;
    if (!glob_matches(it->path, path)) continue;
    Fault fault = *it;
    if (it->count > 0 && --it->count == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

}  // namespace quorbly::devserver
