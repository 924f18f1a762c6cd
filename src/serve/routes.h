// The server's paths as a table: each route a method, a pattern and a handler, tried
// in order. A pattern is a path of segments: a plain segment matches itself, {name}
// matches any one segment (an empty one too), and * as the last segment matches the
// rest of the path, one segment or more with the slashes between them. A path comes as
// it was sent: it is split at its slashes first and each segment percent-decoded then,
// so that "%2f" is a character of its segment, never a separator.
//
// A handler runs on a worker thread, where it may wait (for a page, a count, a search).
// A route may also have a quick handler, which runs on the network thread that read the
// request and answers there what it can without waiting (a file compiled in, a tile in
// the cache, a 304), or gives nothing, and then the request goes to a worker.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serve/web.h"

namespace zemtar {

// What each {name} and * of a pattern stood for in a path, decoded, in order.
using RouteParts = std::vector<std::string>;
using RouteHandler = std::function<WebReply(const WebRequest& request, const RouteParts& parts)>;
// The answer when it is at hand without waiting, into *reply (whose body may hold room
// from the connection's last answer, to be reused), and true; false when the route's
// handler must run on a worker. It must never block: it holds a network thread.
using QuickHandler = std::function<bool(const WebRequest& request, const RouteParts& parts, WebReply* reply)>;

struct Route {
  Route(std::string method_, std::string pattern_, RouteHandler handler_, QuickHandler quick_ = nullptr)
      : method(std::move(method_)), pattern(std::move(pattern_)), handler(std::move(handler_)), quick(std::move(quick_)) {}

  std::string method;   // "GET", which a HEAD takes as well
  std::string pattern;  // "/api/page/{page}"
  RouteHandler handler;
  QuickHandler quick;  // empty: the route always runs on a worker
};

// A route whose handler never waits: it always answers on the network thread.
Route InlineRoute(std::string method, std::string pattern, RouteHandler handler);

// Whether `path` (percent-encoded) matches `pattern`; what its {name}s and * stood for
// in *parts. The rest that * takes holds no segment with an encoded '/'.
bool MatchRoute(std::string_view pattern, std::string_view path, RouteParts* parts);

class RouteTable {
 public:
  RouteTable() = default;
  explicit RouteTable(std::vector<Route> routes) : routes_(std::move(routes)) {}

  // The answer of the first route that takes the request, or nothing when none does.
  std::optional<WebReply> Dispatch(const WebRequest& request) const;

  enum class Quick { kAnswered, kOnWorker, kNoRoute };
  // For the network thread: the quick answer of the first route that takes the request
  // in *reply (kAnswered); kOnWorker when that route has none at hand (*reply may then
  // hold part of one), and kNoRoute when no route takes the request.
  Quick DispatchQuick(const WebRequest& request, WebReply* reply) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace zemtar
