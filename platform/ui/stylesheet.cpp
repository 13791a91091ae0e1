/*
 * Keeps one registry of sheet bodies, of sheets built lazily from them and of cached collected
 * styles, all behind one recursive mutex. named runs a body on first use while holding the lock.
 * collect resolves imports and extends through named. Any define clears the whole cache, since one
 * sheet can feed the styles of others.
 */
#include "platform/ui/stylesheet.h"

#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/core/log.h"

namespace platform::ui {

namespace {

struct Entry {
  Stylesheet::Body body;
  std::unique_ptr<Stylesheet> sheet;  // made when first asked for
  // Set while the body runs, to catch a body that asks for its own sheet.
  bool evaluating = false;
};

struct Registry {
  // Recursive because bodies and collect_from call named again while the lock is held.
  std::recursive_mutex mutex;
  std::map<std::string, Entry> entries;
  std::map<std::pair<std::string, std::string>, StyleKeys> collected;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

using Visited = std::set<std::pair<std::string, std::string>>;

// The visited set of (sheet, style) pairs ends cycles; a pair seen before adds nothing. Order: the
// sheet's own keys, then the imports from the last to the first, then the extended styles. With
// imports B then C, C's keys win over B's.
StyleKeys collect_from(const std::string& sheet_name, const std::string& style_name,
                       Visited& visited) {
  StyleKeys result;
  if (!visited.insert({sheet_name, style_name}).second) return result;
  const Stylesheet* sheet = Stylesheet::named(sheet_name);
  if (!sheet) {
    core::system_log("Stylesheet " + sheet_name + " is not defined");
    return result;
  }
  if (const StyleKeys* own = sheet->own_style(style_name)) result = *own;
  const auto& imports = sheet->imports();
  for (auto it = imports.rbegin(); it != imports.rend(); ++it) {
    result.add_missing(collect_from(*it, style_name, visited));
  }
  // extends is read after the imports were merged, so one that comes from an import counts too.
  // Its names are collected from this sheet, together with its imports.
  if (const StyleValue* extends = result.find("extends")) {
    if (auto names = extends->as_names()) {
      for (const std::string& base : *names) {
        result.add_missing(collect_from(sheet_name, base, visited));
      }
    } else {
      core::system_log("Stylesheet " + sheet_name + ": style " + style_name + " extends " +
                       extends->describe() + ", which names no style");
    }
  }
  return result;
}

}  // namespace

void Stylesheet::define(const std::string& name, Body body) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  Entry& entry = r.entries[name];
  entry.body = std::move(body);
  // Dropping the built sheet makes the next named call run the new body.
  entry.sheet.reset();
  r.collected.clear();
}

const Stylesheet* Stylesheet::named(const std::string& name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(name);
  if (it == r.entries.end()) return nullptr;
  Entry& entry = it->second;
  if (!entry.sheet) {
    if (entry.evaluating) return nullptr;  // a body that asks for its own sheet
    entry.evaluating = true;
    auto sheet = std::make_unique<Stylesheet>(name);
    // A null body leaves an empty sheet.
    if (entry.body) entry.body(*sheet);
    entry.sheet = std::move(sheet);
    entry.evaluating = false;
  }
  return entry.sheet.get();
}

bool Stylesheet::is_defined(const std::string& name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.entries.count(name) != 0;
}

bool Stylesheet::is_evaluated(const std::string& name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(name);
  return it != r.entries.end() && it->second.sheet != nullptr;
}

StyleKeys Stylesheet::collect(const std::string& sheet_name, const std::string& style_name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto key = std::make_pair(sheet_name, style_name);
  auto it = r.collected.find(key);
  if (it == r.collected.end()) {
    Visited visited;
    // Results are cached per (sheet, style) pair and returned as copies.
    it = r.collected.emplace(key, collect_from(sheet_name, style_name, visited)).first;
  }
  return it->second;
}

void Stylesheet::import(const std::string& sheet_name) {
  imports_.push_back(sheet_name);
}

void Stylesheet::style(const std::string& style_name, StyleKeys keys) {
  auto it = styles_.find(style_name);
  if (it == styles_.end()) {
    styles_.emplace(style_name, std::move(keys));
  } else {
    // The later keys win, and nested sets are merged.
    it->second.override_with(keys);
  }
}

const StyleKeys* Stylesheet::own_style(const std::string& style_name) const {
  auto it = styles_.find(style_name);
  return it == styles_.end() ? nullptr : &it->second;
}

}  // namespace platform::ui
