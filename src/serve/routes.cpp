#include "serve/routes.h"

#include <string>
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

// The decoded segments from `first` on, joined by their slashes, as the part a * takes;
// false when one of them held an encoded '/', which would pass for a separator.
bool Rest(const std::vector<std::string>& segments, std::size_t first, RouteParts* parts) {
  std::string rest;
  for (std::size_t i = first; i < segments.size(); ++i) {
    if (segments[i].find('/') != std::string::npos) return false;
    if (i > first) rest += '/';
    rest += segments[i];
  }
  parts->push_back(std::move(rest));
  return true;
}

bool TakesMethod(const Route& route, std::string_view method) {
  return route.method == method || (method == "HEAD" && route.method == "GET");
}

}  // namespace

bool MatchRoute(std::string_view pattern, std::string_view path, RouteParts* parts) {
  const std::vector<std::string_view> want = Segments(pattern);
  std::vector<std::string> got;
  for (const std::string_view segment : Segments(path)) got.push_back(PercentDecoded(segment, false));
  parts->clear();
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "*" && i + 1 == want.size()) {
      return i < got.size() && Rest(got, i, parts);
    }
    if (i >= got.size()) return false;
    if (want[i].starts_with('{') && want[i].ends_with('}')) {
      parts->push_back(std::move(got[i]));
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
