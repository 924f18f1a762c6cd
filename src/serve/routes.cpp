#include "serve/routes.h"

#include <string>
#include <utility>

namespace zemtar {
namespace {

bool TakesMethod(const Route& route, std::string_view method) {
  return route.method == method || (method == "HEAD" && route.method == "GET");
}

// The segment of `rest` up to its first '/'; `rest` is left past that slash, and *last
// tells whether there was none.
std::string_view NextSegment(std::string_view& rest, bool* last) {
  const std::size_t slash = rest.find('/');
  *last = slash == std::string_view::npos;
  const std::string_view segment = rest.substr(0, slash);
  rest.remove_prefix(*last ? rest.size() : slash + 1);
  return segment;
}

// Whether a segment of a path, decoded, is a plain segment of a pattern; decoded only
// when it holds a '%'.
bool SameSegment(std::string_view want, std::string_view got) {
  if (got.find('%') == std::string_view::npos) return want == got;
  return want == PercentDecoded(got, false);
}

// The decoded segments of `rest`, joined by their slashes, as the part a * takes; false
// when one of them held an encoded '/', which would pass for a separator.
bool Rest(std::string_view rest, RouteParts* parts) {
  std::string joined;
  for (bool last = false, first = true; !last; first = false) {
    const std::string segment = PercentDecoded(NextSegment(rest, &last), false);
    if (segment.find('/') != std::string::npos) return false;
    if (!first) joined += '/';
    joined += segment;
  }
  parts->push_back(std::move(joined));
  return true;
}

// The first route that takes the request, with what its pattern's {name}s and * stood for.
const Route* Find(const std::vector<Route>& routes, const WebRequest& request, RouteParts* parts) {
  for (const Route& route : routes) {
    if (TakesMethod(route, request.method) && MatchRoute(route.pattern, request.path, parts)) return &route;
  }
  return nullptr;
}

}  // namespace

Route InlineRoute(std::string method, std::string pattern, RouteHandler handler) {
  QuickHandler quick = [handler](const WebRequest& request, const RouteParts& parts, WebReply* reply) {
    *reply = handler(request, parts);
    return true;
  };
  return {std::move(method), std::move(pattern), std::move(handler), std::move(quick)};
}

// Segment by segment, both without their first '/': a path that does not match costs no
// allocation (but for a segment with a '%'), one that does its parts.
bool MatchRoute(std::string_view pattern, std::string_view path, RouteParts* parts) {
  parts->clear();
  if (pattern.starts_with('/')) pattern.remove_prefix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  bool path_done = false;
  for (;;) {
    bool last_wanted = false;
    const std::string_view want = NextSegment(pattern, &last_wanted);
    if (want == "*" && last_wanted) return !path_done && Rest(path, parts);
    if (path_done) return false;
    bool last_got = false;
    const std::string_view got = NextSegment(path, &last_got);
    if (want.starts_with('{') && want.ends_with('}')) {
      parts->push_back(PercentDecoded(got, false));
    } else if (!SameSegment(want, got)) {
      return false;
    }
    if (last_wanted) return last_got;
    path_done = last_got;
  }
}

std::optional<WebReply> RouteTable::Dispatch(const WebRequest& request) const {
  RouteParts parts;
  if (const Route* route = Find(routes_, request, &parts)) return route->handler(request, parts);
  return std::nullopt;
}

RouteTable::Quick RouteTable::DispatchQuick(const WebRequest& request, WebReply* reply) const {
  RouteParts parts;
  const Route* route = Find(routes_, request, &parts);
  if (route == nullptr) return Quick::kNoRoute;
  return route->quick && route->quick(request, parts, reply) ? Quick::kAnswered : Quick::kOnWorker;
}

}  // namespace zemtar
