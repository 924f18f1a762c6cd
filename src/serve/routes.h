// The server's paths as a table: each route a method, a pattern and a handler, tried
// in order. A pattern is a path of segments: a plain segment matches itself, {name}
// matches any one segment (an empty one too), and * as the last segment matches the
// rest of the path, one segment or more with the slashes between them. A path comes as
// it was sent: it is split at its slashes first and each segment percent-decoded then,
// so that "%2f" is a character of its segment, never a separator.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/web.h"

namespace zemtar {

// What each {name} and * of a pattern stood for in a path, decoded, in order.
using RouteParts = std::vector<std::string>;
using RouteHandler = std::function<WebReply(const WebRequest& request, const RouteParts& parts)>;

struct Route {
  std::string method;   // "GET", which a HEAD takes as well
  std::string pattern;  // "/api/page/{page}"
  RouteHandler handler;
};

// Whether `path` (percent-encoded) matches `pattern`; what its {name}s and * stood for
// in *parts. The rest that * takes holds no segment with an encoded '/'.
bool MatchRoute(std::string_view pattern, std::string_view path, RouteParts* parts);

class RouteTable {
 public:
  RouteTable() = default;
  explicit RouteTable(std::vector<Route> routes) : routes_(std::move(routes)) {}

  // The answer of the first route that takes the request, or nothing when none does.
  std::optional<WebReply> Dispatch(const WebRequest& request) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace zemtar
