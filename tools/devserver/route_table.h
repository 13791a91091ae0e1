#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace quorbly::devserver {

// The routes of a server, each a method and a path pattern bound to a handler. It finds the
// handler of a request, or tells why there is none: no route for the path, or none for its method.
class RouteTable {
 public:
  // The handler gets the pattern's captured groups.
  using Captures = std::vector<std::string>;
  using Handler = std::function<void(const httplib::Request&, httplib::Response&, const Captures&)>;

  void add(std::string method, const std::string& pattern, Handler handler);

  struct Found {
    const Handler* handler = nullptr;  // none: no route answers the method
    Captures captures;
    std::string allowed;  // without a handler: the methods the path has ("GET, DELETE")
  };
  Found find(const std::string& method, const std::string& path) const;

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace quorbly::devserver
