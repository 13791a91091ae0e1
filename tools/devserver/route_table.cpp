/*
 * Holds routes in the order they were added and picks the first one whose pattern matches the
 * whole path and whose method fits the request, passing the pattern's capture groups to its
 * handler.
 */
#include "tools/devserver/route_table.h"

namespace quorbly::devserver {

void RouteTable::add(std::string method, const std::string& pattern, Handler handler) {
  routes_.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

RouteTable::Found RouteTable::find(const std::string& method, const std::string& path) const {
  Found found;
  for (const auto& route : routes_) {
    std::smatch match;
    if (!std::regex_match(path, match, route.pattern)) continue;
    // HEAD is answered as GET without its body.
    if (route.method == method || (method == "HEAD" && route.method == "GET")) {
      found.handler = &route.handler;
      for (size_t i = 1; i < match.size(); ++i)
        found.captures.push_back(match[i].str());
      return found;
    }
    // Methods of earlier routes on the same path are gathered for the reply. With GET and then
    // DELETE on one path, a POST gets no handler and allowed "GET, DELETE"; an empty allowed means
    // no route matched the path.
    if (found.allowed.find(route.method) == std::string::npos) {
      found.allowed += (found.allowed.empty() ? "" : ", ") + route.method;
    }
  }
  return found;
}

}  // namespace quorbly::devserver
