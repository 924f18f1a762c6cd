#include "serve/routes.h"

#include <utility>

namespace zemtar {
namespace {

// The path split at '/', without the empty first part.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool TakesMethod(const Route& route, std::string_view method) {
  return route.method == method || (method == "HEAD" && route.method == "GET");
}

}  // namespace

bool MatchRoute(std::string_view pattern, std::string_view path, RouteParts* parts) {
  const std::vector<std::string_view> want = Segments(pattern);
  const std::vector<std::string_view> got = Segments(path);
  parts->clear();
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "*" && i + 1 == want.size()) {
      if (i >= got.size()) return false;
      // The rest of the path as it is, from this segment on.
      parts->push_back(path.substr(static_cast<std::size_t>(got[i].data() - path.data())));
      return true;
    }
    if (i >= got.size()) return false;
    if (want[i].starts_with('{') && want[i].ends_with('}')) {
      parts->push_back(got[i]);
    } else if (want[i] != got[i]) {
      return false;
    }
  }
  return want.size() == got.size();
}

std::optional<WebReply> RouteTable::Dispatch(const WebRequest& request) const {
  RouteParts parts;
  for (const Route& route : routes_) {
    if (TakesMethod(route, request.method) && MatchRoute(route.pattern, request.path, &parts)) {
      return route.handler(request, parts);
    }
  }
  return std::nullopt;
}

}  // namespace zemtar
